// The document slot of the simulated printer: its state as command 6248
// reports it, the scripted moves of the operator's document, the release
// (6249), authentication (16), cheques (57, 58, 59) and the CMC-7 reading
// (76). Printed lines are kept with the paper-roll position they follow.
#pragma once
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "vorn/sim/bematech.hpp"

namespace vorn::sim::bematech {

class DocSlot {
 public:
  DocSlot();
  // Answers the slot's commands; false leaves the frame to the tables.
  // roll_size is the number of paper-roll lines printed so far.
  bool handle(int command, const std::string& params, int model, std::size_t roll_size, Answer& a);
  // The paper roll with the slot's lines put in at their positions.
  std::vector<std::string> merge(const std::vector<std::string>& roll) const;

  // Clear or placed now; queued moves are dropped.
  void set_slot(bool placed);
  void script(SlotMove move, int polls);
  void set_cmc7(const std::string& code);
  SlotInfo info() const { return info_; }
  void reset();

 private:
  void apply(SlotMove move);
  void set_state(bool placed);
  void print(std::size_t roll_size, std::string line);

  bool present_ = false;  // ST1 bit 1: the slot is not clear
  bool placed_ = false;   // ST1 bit 2: a document is in place
  struct Scripted {
    SlotMove move;
    int polls;
  };
  std::deque<Scripted> script_;
  std::string cmc7_;
  std::string sing_, plur_;  // currency words of commands 58 and 59
  SlotInfo info_;
  std::vector<std::pair<std::size_t, std::string>> lines_;
};

}  // namespace vorn::sim::bematech
