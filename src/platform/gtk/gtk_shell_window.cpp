#include "platform/gtk/gtk_shell_window.hpp"

#include <cassert>
#include <climits>
#include <cmath>

#include "platform/gtk/gdk_geometry.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/web_contexts.hpp"
#include "support/entry_guard.hpp"
#include "support/log.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro would hide support::Status
#endif

namespace tenquill::platform::gtk {
namespace {

// Rounds to the nearest whole unit, halves away from zero, because GTK takes integer sizes and
// positions: 800.4 becomes 800 and 800.5 becomes 801.
int logical(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

GtkShellWindow::GtkShellWindow(GtkPlatform& platform, WindowId id, const WindowSpec& spec)
    : Window(platform.main_loop(), id, spec.label), platform_(platform), spec_(spec) {}

void GtkShellWindow::build(SchemeRouter& router, WebViewSpec webview) {
  TENQUILL_ASSERT_MAIN_THREAD(loop());
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, spec_.title.c_str());
  gtk_window_set_default_size(window, logical(spec_.width), logical(spec_.height));

  GdkGeometry hints{};
  int mask = 0;
  if (spec_.min_width || spec_.min_height) {
    hints.min_width = logical(spec_.min_width.value_or(0));
    hints.min_height = logical(spec_.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (spec_.max_width || spec_.max_height) {
    hints.max_width = spec_.max_width ? logical(*spec_.max_width) : INT_MAX;
    hints.max_height = spec_.max_height ? logical(*spec_.max_height) : INT_MAX;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));

  gtk_window_set_resizable(window, spec_.resizable);
  gtk_window_set_decorated(window, spec_.decorations);
  gtk_window_set_deletable(window, spec_.closable);
  gtk_window_set_keep_above(window, spec_.always_on_top);
  gtk_window_set_keep_below(window, spec_.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, spec_.skip_taskbar);
  gtk_window_set_focus_on_map(window, spec_.focus);
  if (spec_.x && spec_.y) {
    gtk_window_move(window, logical(*spec_.x), logical(*spec_.y));
  } else if (spec_.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  if (spec_.maximized) gtk_window_maximize(window);
  if (spec_.fullscreen) gtk_window_fullscreen(window);

  g_signal_connect(window_, "delete-event",
                   G_CALLBACK((support::c_entry<"window delete-event", &GtkShellWindow::on_delete>)), this);
  g_signal_connect(window_, "destroy", G_CALLBACK((support::c_entry<"window destroy", &GtkShellWindow::on_destroy>)),
                   this);
  g_signal_connect(window_, "focus-in-event",
                   G_CALLBACK((support::c_entry<"window focus-in-event", &GtkShellWindow::on_focus_change>)), this);
  g_signal_connect(window_, "focus-out-event",
                   G_CALLBACK((support::c_entry<"window focus-out-event", &GtkShellWindow::on_focus_change>)), this);
  g_signal_connect(window_, "notify::scale-factor",
                   G_CALLBACK((support::c_entry<"window scale-factor", &GtkShellWindow::on_scale_factor>)), this);
  g_signal_connect(window_, "configure-event",
                   G_CALLBACK((support::c_entry<"window configure-event", &GtkShellWindow::on_configure>)), this);

  WebKitWebContext* context = web_context_for(webview.data_store, platform_.folders());
  view_ = std::make_shared<WebKitShellView>(loop(), router, context, std::move(webview), weak_from_this());
  GtkWidget* view_widget = view_->build();
  if (spec_.drag_drop) {
    // Owned by this window and detached before its widgets go: `this` outlives it.
    file_drop_ =
        std::make_unique<FileDrop>(loop(), [this](const WindowEvent& event) { platform_.window_event(*this, event); });
    file_drop_->attach(view_widget);
  }
  gtk_container_add(GTK_CONTAINER(window_), view_widget);
  gtk_widget_show(view_widget);
  add_webview(view_);

  if (spec_.visible) {
    gtk_widget_show(window_);
    if (spec_.focus) gtk_window_present(window);
  }
}

// Takes over the caller's reference to `group`: no reference is added here, and the one held is
// dropped on replacement or in forget_native(). Null just removes the current shortcuts.
void GtkShellWindow::set_menu_shortcuts(GtkAccelGroup* group) {
  TENQUILL_ASSERT_MAIN_THREAD(loop());
  if (menu_shortcuts_ != nullptr) {
    if (window_ != nullptr) gtk_window_remove_accel_group(GTK_WINDOW(window_), menu_shortcuts_);
    g_object_unref(menu_shortcuts_);
  }
  menu_shortcuts_ = group;
  if (window_ != nullptr && group != nullptr) gtk_window_add_accel_group(GTK_WINDOW(window_), group);
}

// The common end of release() and on_destroy(). The drop target and the view are let go while the
// widget pointer is still set, and the pointer is cleared last.
void GtkShellWindow::forget_native() {
  if (file_drop_) file_drop_->detach();
  if (menu_shortcuts_ != nullptr) {
    g_object_unref(menu_shortcuts_);  // the widget lets go of its own reference as it goes
    menu_shortcuts_ = nullptr;
  }
  if (view_) view_->release();
  mark_destroyed();
  // Without this, the gtk_widget_destroy() in release() would come back through on_destroy() and
  // report the window gone a second way.
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
  window_ = nullptr;
}

// Asks rather than forces: GTK sends a delete-event, so on_delete() lets the platform cancel.
// release() destroys without asking.
void GtkShellWindow::request_close() {
  TENQUILL_ASSERT_MAIN_THREAD(loop());
  if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
}

void GtkShellWindow::toggle_fullscreen() {
  TENQUILL_ASSERT_MAIN_THREAD(loop());
  if (window_ == nullptr) return;
  // Read from the live window rather than a stored flag, so a change made by the window manager is
  // respected.
  if (do_state().fullscreen) {
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  } else {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  }
}

void GtkShellWindow::run_editing_action(PredefinedAction action) {
  TENQUILL_ASSERT_MAIN_THREAD(loop());
  if (!view_) return;
  switch (action) {
    case PredefinedAction::undo: view_->execute_editing_command(WEBKIT_EDITING_COMMAND_UNDO); break;
    case PredefinedAction::redo: view_->execute_editing_command(WEBKIT_EDITING_COMMAND_REDO); break;
    case PredefinedAction::cut: view_->execute_editing_command(WEBKIT_EDITING_COMMAND_CUT); break;
    case PredefinedAction::copy: view_->execute_editing_command(WEBKIT_EDITING_COMMAND_COPY); break;
    case PredefinedAction::paste: view_->execute_editing_command(WEBKIT_EDITING_COMMAND_PASTE); break;
    case PredefinedAction::select_all: view_->execute_editing_command(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    // Actions that are not text editing are ignored here.
    default: break;
  }
}

GtkShellWindow::~GtkShellWindow() {
  // A window dropped with its widget alive would leave GTK's signal handlers pointing
  // at freed memory, and its web view unreleased.
  assert(window_ == nullptr && "a GtkShellWindow must be released before it is destroyed");
}

void GtkShellWindow::release() {
  TENQUILL_ASSERT_MAIN_THREAD(loop());
  // Saved first, because forget_native() clears the member while the widget still has to be
  // destroyed.
  GtkWidget* widget = window_;
  forget_native();
  if (widget != nullptr) gtk_widget_destroy(widget);
}

// When the close is not cancelled, GTK's default handling destroys the widget, which leads on to
// on_destroy() and the platform's window_gone().
gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto& window = *static_cast<GtkShellWindow*>(self);
  auto keep = window.shared_from_this();  // the handler may drop the last other reference
  CloseAction action = window.platform_.window_event(window, WindowEvent{WindowEventKind::close_requested});
  support::log_debug("window `" + window.label() + "`: close requested, " +
                     (action == CloseAction::cancel ? "cancelled" : "closing"));
  return action == CloseAction::cancel ? TRUE : FALSE;  // FALSE lets GTK destroy the window
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  // Destroyed by other means than the shell's release: tell the shell, then forget it.
  auto& window = *static_cast<GtkShellWindow*>(self);
  // window_gone() may drop the last other reference, and the object is still in use until this
  // handler returns.
  auto keep = window.shared_from_this();
  // Done before the platform is told, so that it hears about a window already marked destroyed.
  window.forget_native();
  window.platform_.window_gone(window);
}

// Serves both focus signals; the event's `in` field tells them apart. Returning FALSE lets GTK go
// on with its own focus handling.
gboolean GtkShellWindow::on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer self) {
  auto& window = *static_cast<GtkShellWindow*>(self);
  auto keep = window.shared_from_this();
  window.platform_.window_event(window,
                                WindowEvent{event->in != 0 ? WindowEventKind::focused : WindowEventKind::blurred});
  return FALSE;
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  // GTK takes the new geometry in after this signal: it is read once the loop comes
  // back, in the form the size and position getters report it.
  auto& window = *static_cast<GtkShellWindow*>(self);
  // At most one check is queued at a time: fifty configure events during a drag, arriving before
  // the loop comes round, lead to one reading of the final geometry.
  if (window.geometry_check_posted_) return FALSE;
  window.geometry_check_posted_ = true;
  // Held weakly so that a queued check does not prolong the window's life. The object may also
  // outlive its widget, hence the is_destroyed() test before do_state() touches GTK.
  std::weak_ptr<Window> weak = window.weak_from_this();
  if (!window.loop().post([weak] {
        auto alive = std::static_pointer_cast<GtkShellWindow>(weak.lock());
        if (alive && !alive->is_destroyed()) alive->report_geometry();
      })) {
    window.geometry_check_posted_ = false;  // the loop has ended: nobody is left to tell
  }
  return FALSE;
}

// The scale and the physical size travel together, since one changes the other: 800 logical units
// are 800 pixels at scale 1 and 1600 at scale 2. The last reported size is left alone, so a later
// geometry check can still send a resize.
void GtkShellWindow::on_scale_factor(GObject*, GParamSpec*, gpointer self) {
  auto& window = *static_cast<GtkShellWindow*>(self);
  auto keep = window.shared_from_this();
  WindowState now = window.do_state();
  WindowEvent changed(WindowEventKind::scale_changed);
  changed.scale_factor = now.scale_factor;
  changed.size = now.inner_size;
  window.platform_.window_event(window, changed);
}

void GtkShellWindow::report_geometry() {
  // Cleared before any event goes out, so a configure signal caused by a handler queues a fresh
  // check.
  geometry_check_posted_ = false;
  WindowState now = do_state();
  if (now.inner_size != last_inner_size_) {
    // Stored before the event is sent, so a nested check compares against the size already being
    // reported.
    last_inner_size_ = now.inner_size;
    WindowEvent resized(WindowEventKind::resized);
    resized.size = now.inner_size;
    platform_.window_event(*this, resized);
  }
  // The resize handler may have destroyed the window, in which case the move is dropped. `now` was
  // read beforehand, so nothing here asks GTK again.
  if (!is_destroyed() && now.outer_position != last_outer_position_) {
    last_outer_position_ = now.outer_position;
    WindowEvent moved(WindowEventKind::moved);
    moved.position = now.outer_position;
    platform_.window_event(*this, moved);
  }
}

void GtkShellWindow::do_show() {
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void GtkShellWindow::do_hide() { gtk_widget_hide(window_); }

void GtkShellWindow::do_set_focus() {
  // A timestamp from the X server lets a window manager honour the request even when
  // another application holds the focus: it activates the shell.
  guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  GdkWindow* native = gtk_widget_get_window(window_);
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) timestamp = gdk_x11_get_server_time(native);
#endif
  gtk_window_present_with_time(GTK_WINDOW(window_), timestamp);
}

void GtkShellWindow::do_set_minimized(bool minimized) {
  if (minimized) {
    // The specification's limit is enforced here; restoring is always allowed.
    if (spec_.minimizable) gtk_window_iconify(GTK_WINDOW(window_));
  } else {
    gtk_window_deiconify(GTK_WINDOW(window_));
  }
}

void GtkShellWindow::do_set_maximized(bool maximized) {
  if (maximized) {
    gtk_window_maximize(GTK_WINDOW(window_));
  } else {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  }
}

// Needs a live widget, so callers check for destruction first. Sizes and positions are converted
// from GTK's logical units to physical ones.
WindowState GtkShellWindow::do_state() const {
  WindowState state;
  GtkWindow* window = GTK_WINDOW(window_);
  if (const char* title = gtk_window_get_title(window)) state.title = title;
  state.visible = gtk_widget_get_visible(window_) != FALSE;
  GdkWindow* native = gtk_widget_get_window(window_);
  // Before the window is realized there are no flags, so it reads as neither minimized, maximized
  // nor fullscreen, even if the specification asked for it.
  GdkWindowState flags = native != nullptr ? gdk_window_get_state(native) : GdkWindowState{};
  state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
  state.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  state.focused = gtk_window_is_active(window) != FALSE;
  state.decorated = gtk_window_get_decorated(window) != FALSE;
  state.resizable = gtk_window_get_resizable(window) != FALSE;
  state.maximizable = spec_.maximizable;
  state.minimizable = spec_.minimizable;
  state.closable = gtk_window_get_deletable(window) != FALSE;
  state.enabled = gtk_widget_get_sensitive(window_) != FALSE;
  state.always_on_top = (flags & GDK_WINDOW_STATE_ABOVE) != 0 || spec_.always_on_top;

  int scale = gtk_widget_get_scale_factor(window_);
  state.scale_factor = scale;
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  state.inner_size = {to_physical_length(width, scale), to_physical_length(height, scale)};
  // Until the window is mapped, outer and inner geometry are taken as equal; the block below
  // replaces these values once a frame can be measured.
  state.outer_size = state.inner_size;
  int x = 0;
  int y = 0;
  gtk_window_get_position(window, &x, &y);
  state.outer_position = {to_physical_coordinate(x, scale), to_physical_coordinate(y, scale)};
  state.inner_position = state.outer_position;
  if (native != nullptr && gtk_widget_get_mapped(window_)) {
    // The frame the window manager draws around the content, when there is one.
    GdkRectangle frame{};
    gdk_window_get_frame_extents(native, &frame);
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(native, &origin_x, &origin_y);
    // With 800 by 600 content under a 30-unit title bar at scale 2, the frame of 800 by 630
    // becomes 1600 by 1260, and the inner position lies 60 pixels below the outer one.
    state.outer_size = {to_physical_length(frame.width, scale), to_physical_length(frame.height, scale)};
    state.outer_position = {to_physical_coordinate(frame.x, scale), to_physical_coordinate(frame.y, scale)};
    state.inner_position = {to_physical_coordinate(origin_x, scale), to_physical_coordinate(origin_y, scale)};
  }
  state.theme = platform_.theme();
  state.monitor = monitor_of(native);  // none before the window was ever realized
  return state;
}

}  // namespace tenquill::platform::gtk
