// Files dragged onto a window of the desktop backend: the web view's drag-and-drop of
// file lists (XDND's text/uri-list) is taken away from the engine and reported as the
// window's drag events (entered with the paths, over, dropped with the paths, left),
// so a dropped file never makes the engine open it in place of the page. Drags of
// anything else (text, the page's own elements) stay the engine's.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/main_loop.hpp"
#include "platform/platform_types.hpp"

namespace tenquill::platform::gtk {

// The local paths of a URI list's file: URIs, in order; other URIs are left out. Pure.
std::vector<std::string> file_paths_of_uris(const std::vector<std::string>& uris);

// Main thread only.
class FileDrop {
 public:
  // Runs on the main thread for each drag event, never before `attach` returns.
  using Report = std::function<void(const WindowEvent& event)>;

  FileDrop(MainLoop& loop, Report report);
  ~FileDrop();
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

  // Takes the file drags of `widget` (the web view), which must outlive this object or
  // be detached first.
  void attach(GtkWidget* widget);
  void detach();

 private:
  enum class Wanted { enter, drop };

  static gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void on_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
  static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint info,
                      guint time, gpointer self);
  // The file-list target the drag offers, or GDK_NONE when it offers none.
  GdkAtom file_list_target(GdkDragContext* context) const;
  PhysicalPosition physical(gint x, gint y) const;
  void report(WindowEvent event);
  void reset();

  MainLoop& loop_;
  const Report report_;
  GtkWidget* widget_ = nullptr;
  GtkTargetList* targets_ = nullptr;  // our reference: text/uri-list
  bool inside_ = false;               // a file drag is over the widget
  bool dropping_ = false;             // its drop is under way
  std::deque<Wanted> requests_;       // data asked for, in order
  PhysicalPosition position_;
  // What a task posted to the loop holds instead of `this`.
  struct Link {
    FileDrop* drop = nullptr;
  };
  std::shared_ptr<Link> link_ = std::make_shared<Link>(Link{this});
};

}  // namespace tenquill::platform::gtk
