// A fresh core for each case: an empty image, no header file, no
// identification text and an empty journal of the recording back-end.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fpemu/image.hpp"
#include "fpemu/layout.hpp"
#include "recorder.hpp"
#include "vorn/testing/support.hpp"

class CoreTest : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    rec::reset();
    std::memset(&fpemu::image, 0, sizeof fpemu::image);
    fpemu::set_header_file(nullptr);
    fpemu::set_identification_text(nullptr);
    fpemu::clear_header_printed();
  }
  static void put_text(uint8_t* dst, const std::string& s) { std::memcpy(dst, s.data(), s.size()); }
};
