// Export macro of the platform layer: its C++ API is the only thing it exports.
#pragma once
#define VORNPLAT_API __attribute__((visibility("default")))
