/*
 * Holds queued faults, each with a count of frames left. take() spends one frame of every entry,
 * take_kind() one of the first match, and peek_kind() none.
 */
#include "vorn/sim/dev/faults.hpp"

namespace vorn::sim::dev {

const char* fault_name(FaultKind kind) {
  switch (kind) {
    case FaultKind::kNak:
      return "nak";
    case FaultKind::kNoise:
      return "noise";
    case FaultKind::kSilence:
      return "silence";
    case FaultKind::kTruncate:
      return "truncate";
    case FaultKind::kDelay:
      return "delay";
    case FaultKind::kExtra:
      return "extra";
    case FaultKind::kLineLow:
      return "line-low";
    case FaultKind::kLineBusy:
      return "line-busy";
    case FaultKind::kLineDropAfter:
      return "line-drop";
    case FaultKind::kLineErrors:
      return "line-errors";
    // The device's own faults get no name here; its protocol may supply one, as the echo device
    // does with "hush".
    case FaultKind::kDevice:
      break;
  }
  return "";
}

bool reaches_device(const std::vector<Fault>& faults) {
  for (const auto& f : faults) {
    if (f.kind == FaultKind::kNak || f.kind == FaultKind::kSilence) return false;
  }
  return true;
}

void FaultQueue::push(const Fault& f, int frames) {
  queued_.push_back({f, frames < 1 ? 1 : frames});
}

std::vector<Fault> FaultQueue::take() {
  std::vector<Fault> out;
  for (auto it = queued_.begin(); it != queued_.end();) {
    out.push_back(it->fault);
    // With nak queued for 2 frames and noise for 3, successive calls give both, both, noise, then
    // nothing. erase() already yields the next entry, so only a kept one steps on.
    it = --it->frames <= 0 ? queued_.erase(it) : it + 1;
  }
  return out;
}

bool FaultQueue::take_kind(FaultKind kind, Fault* out) {
  for (auto it = queued_.begin(); it != queued_.end(); ++it) {
    if (it->fault.kind != kind) continue;
    *out = it->fault;
    if (--it->frames <= 0) queued_.erase(it);
    return true;
  }
  return false;
}

// The pointer goes into the queue itself, so use it before the next push or take.
const Fault* FaultQueue::peek_kind(FaultKind kind) const {
  for (const auto& q : queued_)
    if (q.fault.kind == kind) return &q.fault;
  return nullptr;
}

}  // namespace vorn::sim::dev
