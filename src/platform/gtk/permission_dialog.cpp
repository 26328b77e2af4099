#include "platform/gtk/permission_dialog.hpp"

#include <memory>

#include "support/entry_guard.hpp"

namespace tenquill::platform::gtk {

namespace {

std::string device_words(WebPermission kind) {
  switch (kind) {
    case WebPermission::camera: return "camera";
    case WebPermission::microphone: return "microphone";
    case WebPermission::screen: return "screen";
    default: return std::string(web_permission_name(kind));
  }
}

struct Pending {
  PermissionPrompts::Answer answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  // Closing the dialog (Escape, the window's close button) is no permission.
  pending->answer(response == GTK_RESPONSE_ACCEPT ? PermissionDecision::allow : PermissionDecision::deny);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

std::string permission_question(const PermissionPrompt& prompt) {
  std::string devices;
  for (std::size_t i = 0; i < prompt.kinds.size(); ++i) {
    if (i > 0) devices += i + 1 == prompt.kinds.size() ? " and " : ", ";
    devices += device_words(prompt.kinds[i]);
  }
  return "Allow " + prompt.app_name + " to use your " + devices + "?";
}

void GtkPermissionPrompts::ask(const std::string& parent_label, const PermissionPrompt& prompt, Answer answer) {
  GtkWidget* parent = parent_of_ ? parent_of_(parent_label) : nullptr;
  GtkWidget* dialog =
      gtk_message_dialog_new(parent != nullptr ? GTK_WINDOW(parent) : nullptr,
                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", permission_question(prompt).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s asks. Your answer is remembered.",
                                           prompt.origin.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), prompt.app_name.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Allow", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  g_signal_connect(dialog, "response", G_CALLBACK((support::c_entry<"permission dialog response", &on_response>)),
                   new Pending{std::move(answer)});
  gtk_widget_show_all(dialog);
}

}  // namespace tenquill::platform::gtk
