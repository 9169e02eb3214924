// SPDX-License-Identifier: GPL-3.0-or-later
// The sign-in dialog as a Windows task dialog: on a thread of its own, since a task dialog
// holds its thread until it closes while the sign-in waits for the token. Its timer watches
// for the view being closed; the copy and open buttons keep it open.
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "copilot/signin_view.h"
#include "platform/clipboard.h"
#include "platform/open_external.h"
#include "platform/task_dialog_windows.h"

namespace {

class TaskDialogSignInView : public SignInView {
 public:
  ~TaskDialogSignInView() override {
    {
      std::lock_guard guard(lock_);
      closing_ = true;
    }
    if (thread_.joinable()) thread_.join();
  }

  bool Show(const std::string& verificationUri, const std::string& userCode) override {
    dialog_ = SignInDialog(verificationUri, userCode);
    thread_ = std::thread([this] { Run(); });
    {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [this] { return opened_ || ended_; });
      if (opened_) return true;
    }
    // No window could be shown after all: the dialog goes to the console.
    fallback_ = MakeConsoleSignInView();
    return fallback_->Show(verificationUri, userCode);
  }

  SignInButton WaitForButton(std::chrono::milliseconds timeout) override {
    if (fallback_) return fallback_->WaitForButton(timeout);
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, timeout, [this] { return !pressed_.empty() || ended_; });
    if (pressed_.empty()) return ended_ ? SignInButton::Cancel : SignInButton::None;
    const char key = pressed_.front();
    pressed_.pop_front();
    return SignInButtonFor(key);
  }

  void CopyCode(const std::string& userCode) override { platform::CopyToClipboard(userCode); }

  void OpenAddress(const std::string& verificationUri) override {
    platform::OpenAddress(verificationUri);
  }

 private:
  void Run() {
    platform::TaskDialogHooks hooks;
    hooks.created = [this](HWND) {
      std::lock_guard guard(lock_);
      opened_ = true;
      changed_.notify_all();
    };
    hooks.keepOpen = [this](char key) {
      std::lock_guard guard(lock_);
      pressed_.push_back(key);
      changed_.notify_all();
      return SignInButtonFor(key) != SignInButton::Cancel;
    };
    hooks.timer = [this](HWND window) {
      std::lock_guard guard(lock_);
      if (closing_) platform::CloseTaskDialog(window);
    };
    platform::RunTaskDialog(dialog_, hooks);
    std::lock_guard guard(lock_);
    ended_ = true;
    changed_.notify_all();
  }

  platform::ConsoleDialog dialog_;
  std::unique_ptr<SignInView> fallback_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<char> pressed_;  // under lock_
  bool opened_ = false;       // under lock_
  bool ended_ = false;        // under lock_
  bool closing_ = false;      // under lock_
};

}  // namespace

std::unique_ptr<SignInView> MakeSignInView() {
  if (platform::UseConsoleDialogs()) return MakeConsoleSignInView();
  return std::make_unique<TaskDialogSignInView>();
}
