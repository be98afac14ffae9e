/*
 * Shows a blocking error box saying the web view runtime is missing, then returns the failure for
 * window creation.
 */
#include "missing_runtime.h"

#include <gtk/gtk.h>

namespace shell {

Failure report_missing_web_view_runtime() {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "no web view runtime");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "The web view runtime that this program needs was not found.");
  // Runs a nested loop until the user presses OK.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return fail("no web view runtime found");
}

}  // namespace shell
