#include "queue/vidrel_job_engine.h"

#include <utility>

#include "profiles/output_check.h"

namespace queue {

VidrelJobEngine::VidrelJobEngine(JobStarter starter)
    : starter_(starter ? std::move(starter) : JobStarter(&profiles::BuildAndStartJob)) {
  // The queue is not thread-safe: its listener hears of everything on the main thread.
  vidrel_.SetTriggerEventInMainThread(true);
  vidrel_.SetOnProgress([this](engine::TCustomVidrel&, engine::PProgressInfo info) {
    if (listener_ != nullptr && info != nullptr) listener_->EngineProgress(*info);
  });
  vidrel_.SetOnPreviewBitmap([this](engine::TCustomVidrel&, const engine::TPreviewInfo& info) {
    if (listener_ != nullptr) listener_->EnginePreview(info);
  });
  // On a thread of the component's own: the notifier waits until the main thread has taken it in, so the
  // component never starts the next job before the listener knows the last one ended.
  vidrel_.SetOnTerminate([this](engine::TCustomVidrel&, const engine::TTerminateInfo& info) {
    vidrel_.EventQueue().RunAndWait([this, &info] {
      if (listener_ != nullptr) listener_->EngineTerminated(info);
    });
  });
}

VidrelJobEngine::~VidrelJobEngine() {
  // Terminations still on their way are served while the component waits for its threads: they find no
  // listener.
  listener_ = nullptr;
}

profiles::JobStart VidrelJobEngine::Start(const profiles::WindowChoices& choices,
                                          const profiles::JobSource& source,
                                          const profiles::JobAttempt& attempt) {
  return starter_(vidrel_, choices, source, output_options_, attempt);
}

void VidrelJobEngine::Stop() {
  vidrel_.StopTask(false);
}

void VidrelJobEngine::Pause() {
  vidrel_.PauseTask();
}

void VidrelJobEngine::Resume() {
  vidrel_.ResumeTask();
}

std::string VidrelJobEngine::CheckOutput(const profiles::OutputExpectation& expected) {
  if (expected.Path.empty()) return {};
  return profiles::CheckOutput(vidrel_.Probe(), expected);
}

}  // namespace queue
