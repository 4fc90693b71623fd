// The front every emulator build exports: the settings read on first use,
// the back-end's start, the special commands above the printer's command
// range, the command mode and the configuration report.
#pragma once
#include <cstdint>

namespace fpemu {

inline constexpr int kSpecialBase = 32752;  // 0x7FF0
inline constexpr int kNoMode = 39;
inline constexpr int kReportNotCreated = 81;
inline constexpr char kVersionInternal[] = "VR4M 1.2.4";
inline constexpr char kVersionLibrary[] = "FPEMU 1.2.4";
inline constexpr int kMemoryFolderMax = 242;

// Stores the serial port the back-end opens; answers the previous one.
int front_set_port(int port);
int front_port();
// Runs one command as the front does: special codes, the mode, then the
// executor. At most 80 reply bytes reach `reply`.
int front_execute(int code, const char* data, uint8_t* reply, int* reply_length);
// Writes the configuration report (null: "VR4M_CONFIG.TXT").
int front_describe(const char* file_name, int detailed);
// The memory folder the settings named (empty: the working folder).
const char* front_memory_folder();

}  // namespace fpemu
