/*
 * Connects four GTK drag signals of the target widget to the one DropTracker and passes the events
 * it returns to the page. Dragged data comes back in drag-data-received whether a first motion or
 * a drop asked for it, so the tracker's state, set before each request, tells the two apart.
 */
#include "shell/drop_glue.hpp"

#include <string>
#include <vector>

#include "shell/bridge.hpp"

namespace quorvel::shell {

namespace {

void request_uris(GtkWidget* w, GdkDragContext* ctx, guint time) {
  gtk_drag_get_data(w, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
}

}  // namespace

void DropGlue::connect(GtkWidget* target, GtkWidget* view) {
  gtk_drag_dest_unset(view);
  static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  // Without default behaviours GTK does nothing by itself, so the handlers below request the data,
  // report the status and finish the drag.
  gtk_drag_dest_set(target, GtkDestDefaults(0), kTargets, 1, GDK_ACTION_COPY);
  g_signal_connect(target, "drag-motion",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time,
                                  gpointer self) -> gboolean {
                     auto* s = static_cast<DropGlue*>(self);
                     std::optional<PageEvent> over;
                     if (s->tracker_.motion(x, y, over)) request_uris(w, ctx, time);
                     s->send(over);
                     // Every motion is answered with the copy action, and TRUE marks the position
                     // as a drop zone, whether or not an event went out.
                     gdk_drag_status(ctx, GDK_ACTION_COPY, time);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(target, "drag-leave",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, guint, gpointer self) {
                     auto* s = static_cast<DropGlue*>(self);
                     s->tracker_.leave();
                     // The leave that comes right before a drop looks like any other, so it is
                     // settled from an idle callback: by then drag-drop has told the tracker, and
                     // settle_leave gives nothing.
                     g_idle_add(
                         +[](gpointer data) -> gboolean {
                           auto* me = static_cast<DropGlue*>(data);
                           me->send(me->tracker_.settle_leave());
                           return G_SOURCE_REMOVE;
                         },
                         s);
                   }),
                   this);
  g_signal_connect(target, "drag-drop",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time,
                                  gpointer self) -> gboolean {
                     static_cast<DropGlue*>(self)->tracker_.drop(x, y);
                     request_uris(w, ctx, time);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(target, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* ctx, gint, gint,
                                  GtkSelectionData* data, guint, guint time, gpointer self) {
                     auto* s = static_cast<DropGlue*>(self);
                     std::vector<std::string> paths;
                     if (gchar** uris = gtk_selection_data_get_uris(data)) {
                       std::string list;
                       for (gchar** u = uris; *u; ++u) {
                         list += *u;
                         list += "\n";
                       }
                       g_strfreev(uris);
                       paths = paths_from_uri_list(list);
                     }
                     auto e = s->tracker_.data(paths);
                     s->send(e);
                     // Only a drop ends the drag here; data fetched for drag-enter leaves it
                     // running. FALSE keeps the source from deleting what was copied.
                     if (e && e->event == "drag-drop") gtk_drag_finish(ctx, TRUE, FALSE, time);
                   }),
                   this);
}

}  // namespace quorvel::shell
