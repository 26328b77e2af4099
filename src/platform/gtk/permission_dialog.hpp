// The shell's permission dialog on the desktop backend: a small modal dialog over the
// window that asks, naming the application and the devices, with Deny and Allow.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/desktop_notices.hpp"

namespace tenquill::platform::gtk {

// The dialog's question: "Allow tenquill to use your camera and microphone?"
std::string permission_question(const PermissionPrompt& prompt);

class GtkPermissionPrompts final : public PermissionPrompts {
 public:
  // `parent_of` finds the toplevel widget of a window by label, or null.
  explicit GtkPermissionPrompts(std::function<GtkWidget*(const std::string& label)> parent_of)
      : parent_of_(std::move(parent_of)) {}
  void ask(const std::string& parent_label, const PermissionPrompt& prompt, Answer answer) override;

 private:
  std::function<GtkWidget*(const std::string& label)> parent_of_;
};

}  // namespace tenquill::platform::gtk
