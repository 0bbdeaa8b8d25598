/*
 * Shows the Windows-style message box as a modal GTK dialog, turning the Windows flag bits into a
 * GTK message type and buttons, and the pressed button back into the Windows answer codes.
 */
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "platform/message_box.h"

namespace qm::platform {

int MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  // Without a display there is nobody to answer; never block.
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) return 0;
  // GTK that cannot open the display also counts as no box shown.
  if (!gtk_init_check(nullptr, nullptr)) return 0;

  // The icon sits in the high nibble and the buttons in the low one: 0x14 gives an error icon with
  // Yes and No.
  const unsigned icon = flags & 0xF0;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  if (icon == kIconError) type = GTK_MESSAGE_ERROR;
  if (icon == kIconWarning) type = GTK_MESSAGE_WARNING;
  if (icon == kIconInformation) type = GTK_MESSAGE_INFO;
  const bool yes_no = (flags & 0x0F) == kYesNo;

  const std::string body(text);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type,
                                             yes_no ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", body.c_str());
  const std::string title(caption);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  if (response == GTK_RESPONSE_YES) return kAnswerYes;
  if (response == GTK_RESPONSE_NO) return kAnswerNo;
  // Any other response, such as closing the window, is reported as OK.
  return kAnswerOk;
}

}  // namespace qm::platform
