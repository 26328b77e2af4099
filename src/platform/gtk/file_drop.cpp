/*
 * Intercepts GTK's drag signals on one widget and turns those that carry file lists into window
 * events. Entering or dropping first asks the source for its data, and the event is reported only
 * when that data arrives, so `requests_` remembers what each reply is for. Motion in between is
 * reported directly. Leaving is decided in a task posted to the main loop, because GTK also
 * signals a leave just before a drop. Drags without a file list are passed on untouched.
 */
#include "platform/gtk/file_drop.hpp"

#include "platform/gtk/gdk_geometry.hpp"
#include "support/ascii.hpp"
#include "support/entry_guard.hpp"
#include "support/log.hpp"

namespace tenquill::platform::gtk {

std::vector<std::string> file_paths_of_uris(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    // Only local files: file:///path, file://localhost/path or this machine's own name.
    // A file of another host has a path here that names something else.
    gchar* host = nullptr;
    // Null for anything that is not a well-formed file: URI. `host` may then be null too, which
    // counts as local below, so the path has to be tested as well.
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    bool local = host == nullptr || *host == '\0' || support::equals_ignoring_ascii_case(host, "localhost") ||
                 support::equals_ignoring_ascii_case(host, g_get_host_name());
    if (path != nullptr && local) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return paths;
}

FileDrop::FileDrop(MainLoop& loop, Report report) : loop_(loop), report_(std::move(report)) {
  targets_ = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets_, 0);
}

FileDrop::~FileDrop() {
  // Disconnects the handlers while `this` is still valid. A leave task still in the loop finds its
  // weak link expired once the members are gone.
  detach();
  gtk_target_list_unref(targets_);
}

void FileDrop::attach(GtkWidget* widget) {
  TENQUILL_ASSERT_MAIN_THREAD(loop_);
  widget_ = widget;
  // Before the engine's own handlers: a file drag handled here never reaches it.
  g_signal_connect(widget, "drag-motion", G_CALLBACK((support::c_entry<"file drag-motion", &FileDrop::on_motion>)),
                   this);
  g_signal_connect(widget, "drag-leave", G_CALLBACK((support::c_entry<"file drag-leave", &FileDrop::on_leave>)), this);
  g_signal_connect(widget, "drag-drop", G_CALLBACK((support::c_entry<"file drag-drop", &FileDrop::on_drop>)), this);
  g_signal_connect(widget, "drag-data-received",
                   G_CALLBACK((support::c_entry<"file drag-data-received", &FileDrop::on_data>)), this);
}

void FileDrop::detach() {
  if (widget_ != nullptr) g_signal_handlers_disconnect_by_data(widget_, this);
  widget_ = nullptr;
  // Forgets a drag in progress, so a later `attach` starts with no stale state or unanswered
  // requests.
  reset();
}

GdkAtom FileDrop::file_list_target(GdkDragContext* context) const {
  return gtk_drag_dest_find_target(widget_, context, targets_);
}

PhysicalPosition FileDrop::physical(gint x, gint y) const {
  int scale = gtk_widget_get_scale_factor(widget_);
  return {to_physical_coordinate(x, scale), to_physical_coordinate(y, scale)};
}

void FileDrop::report(WindowEvent event) {
  if (report_) report_(event);
}

void FileDrop::reset() {
  inside_ = false;
  dropping_ = false;
  requests_.clear();
}

gboolean FileDrop::on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  GdkAtom target = drop.file_list_target(context);
  if (target == GDK_NONE) return FALSE;  // not files: the engine's
  // Updated even while the enter data is pending, so the enter event carries the latest position
  // and not the one where the drag came in.
  drop.position_ = drop.physical(x, y);
  if (!drop.inside_) {
    // Entered: the paths come with the data, and the enter event with them.
    drop.inside_ = true;
    // Queued before the data is asked for, so `on_data` finds the entry whenever the reply comes.
    drop.requests_.push_back(Wanted::enter);
    gtk_drag_get_data(drop.widget_, context, target, time);
  } else if (drop.requests_.empty()) {
    // Reached only with no request pending, which keeps "over" from being reported before
    // "entered".
    WindowEvent over(WindowEventKind::drag_over);
    over.position = drop.position_;
    drop.report(over);
  }
  // Returning TRUE claims the drag and stops later handlers, so the status must be set here for
  // the source to see that a drop is accepted.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void FileDrop::on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  if (!drop.inside_) return;
  // This signal has no return value to claim it with, so the emission is stopped by name to keep
  // it from the engine.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // The toolkit says "leave" right before a drop too: whether the files left is known
  // once this event is handled.
  std::weak_ptr<Link> weak = drop.link_;
  bool posted = drop.loop_.post([weak] {
    auto link = weak.lock();
    // In a drop the order is leave, drop, then this task: `dropping_` is set by then, or `inside_`
    // is already cleared if the data came first, and no "left" is reported. In a real leave
    // neither holds.
    if (!link || !link->drop->inside_ || link->drop->dropping_) return;
    link->drop->reset();
    link->drop->report(WindowEvent{WindowEventKind::drag_left});
  });
  if (!posted) support::log_debug("a file drag left after the main loop ended");
}

gboolean FileDrop::on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  GdkAtom target = drop.file_list_target(context);
  if (target == GDK_NONE || !drop.inside_) return FALSE;
  // Set before the posted leave task can run, which is what makes that task stand down.
  drop.dropping_ = true;
  drop.position_ = drop.physical(x, y);
  drop.requests_.push_back(Wanted::drop);
  gtk_drag_get_data(drop.widget_, context, target, time);
  return TRUE;
}

void FileDrop::on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                       guint time, gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  if (drop.requests_.empty()) return;  // the engine's own request
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // Replies are matched to requests purely by order, so each request must have pushed exactly one
  // entry.
  Wanted wanted = drop.requests_.front();
  drop.requests_.pop_front();
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = list; *uri != nullptr; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
  }
  WindowEvent event(wanted == Wanted::enter ? WindowEventKind::drag_entered : WindowEventKind::drag_dropped);
  // May be empty, when the source gave no URIs or none was local; the event is reported all the
  // same.
  event.paths = file_paths_of_uris(uris);
  event.position = drop.position_;
  if (wanted == Wanted::drop) {
    // Success, without asking the source to delete its data: the dragged files stay where they
    // are.
    gtk_drag_finish(context, TRUE, FALSE, time);
    // Cleared before the report, so the receiver runs with the drag already over.
    drop.reset();
  }
  drop.report(std::move(event));
}

}  // namespace tenquill::platform::gtk
