// A window of the desktop backend: a GtkWindow holding one web view that shares its
// label. Close requests come through "delete-event" and go to the shell's window-event
// handler, which may cancel them; focus, size and position changes are reported too.
#pragma once

#include <memory>

#include <gtk/gtk.h>

#include "platform/gtk/file_drop.hpp"
#include "platform/gtk/webkit_shell_view.hpp"
#include "platform/window.hpp"

namespace tenquill::platform::gtk {

class GtkPlatform;

class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(GtkPlatform& platform, WindowId id, const WindowSpec& spec);
  // Asserts that the window is gone: released by the host, or destroyed by other means.
  ~GtkShellWindow() override;

  // Main thread, once, right after construction: builds the widgets and the web view,
  // loads the page, and shows the window when the definition says so.
  void build(SchemeRouter& router, WebViewSpec webview);
  // Main thread: destroys the window without telling the shell (the window host's own
  // release at exit).
  void release();
  // The toplevel widget, null once the window is gone. Main thread.
  GtkWidget* widget() const { return window_; }
  // Main thread, for the predefined menu items: a close request as the close button
  // makes it (the shell's handler may cancel it), fullscreen on or off, and an editing
  // action (undo, redo, cut, copy, paste, select all) in the web view.
  void request_close();
  void toggle_fullscreen();
  void run_editing_action(PredefinedAction action);
  // Main thread: the window's keyboard shortcuts of the application menu's actions,
  // replacing earlier ones. Takes the group's reference.
  void set_menu_shortcuts(GtkAccelGroup* group);

 protected:
  void do_show() override;
  void do_hide() override;
  void do_set_focus() override;
  void do_set_minimized(bool minimized) override;
  void do_set_maximized(bool maximized) override;
  WindowState do_state() const override;

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_focus_change(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static void on_scale_factor(GObject* widget, GParamSpec* property, gpointer self);
  void forget_native();

  GtkPlatform& platform_;
  const WindowSpec spec_;
  GtkWidget* window_ = nullptr;              // owned by GTK as a toplevel; main thread
  GtkAccelGroup* menu_shortcuts_ = nullptr;  // our reference; main thread
  std::shared_ptr<WebKitShellView> view_;
  std::unique_ptr<FileDrop> file_drop_;  // while files dropped on the window are the shell's
  // Main thread, for resized and moved events: what was last reported, and whether a
  // look at the geometry is queued.
  void report_geometry();
  PhysicalSize last_inner_size_;
  PhysicalPosition last_outer_position_;
  bool geometry_check_posted_ = false;
};

}  // namespace tenquill::platform::gtk
