// A lane's engine over the conversion engine component: the job builder starts each job on it, its output
// is read back with its own probe, and its events reach the listener on the main thread.
//
// The host binds the component's event queue (Vidrel().EventQueue()) to its main thread and serves it while
// jobs run: progress and preview frames come through it (the component's TriggerEventInMainThread), and each
// termination, which the component raises on a thread of its own, is handed over through it too.
#pragma once

#include <functional>
#include <string>

#include "engine/engine_records.h"
#include "engine/vidrel.h"
#include "profiles/job_builder.h"
#include "queue/job_engine.h"

namespace queue {

// How a job is built and started on the component: profiles::BuildAndStartJob unless told otherwise (a front
// end that hands the engine its own option text starts its job its own way). output_options lives as long
// as the job. An expectation without a path asks for no read-back.
using JobStarter = std::function<profiles::JobStart(
    engine::TCustomVidrel& vidrel, const profiles::WindowChoices& choices, const profiles::JobSource& source,
    engine::TOutputOptions& output_options, const profiles::JobAttempt& attempt)>;

class VidrelJobEngine final : public JobEngine {
 public:
  explicit VidrelJobEngine(JobStarter starter = {});
  // Tells nobody any more, then the component stops its task and waits for it (serving its event queue).
  ~VidrelJobEngine() override;
  VidrelJobEngine(const VidrelJobEngine&) = delete;
  VidrelJobEngine& operator=(const VidrelJobEngine&) = delete;

  // The component, for what the host sets up itself: binding its media libraries, the progress interval,
  // preview frames, borrowing its probe between jobs. Its event handlers belong to this lane.
  engine::TVidrel& Vidrel() { return vidrel_; }

  void SetListener(JobEngineListener* listener) override { listener_ = listener; }
  profiles::JobStart Start(const profiles::WindowChoices& choices, const profiles::JobSource& source,
                           const profiles::JobAttempt& attempt) override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
  std::string CheckOutput(const profiles::OutputExpectation& expected) override;

 private:
  JobStarter starter_;
  JobEngineListener* listener_ = nullptr;  // main thread only; every event is told there
  // Declared before the component, which refers to it while its task runs and goes first.
  engine::TOutputOptions output_options_;
  engine::TVidrel vidrel_;
};

}  // namespace queue
