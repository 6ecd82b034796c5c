// The message centre: the two-line pane at the bottom of the main window
// with the server's two most recent event-log lines (item 5007) without
// their event identifiers, a separator between them, and the event-log
// viewer on a double click.
#ifndef GK_CLIENT_MSGCENTRE_H
#define GK_CLIENT_MSGCENTRE_H

#include <string>
#include <vector>

#include "client/qsxwindow.h"

// The longest line the pane shows; a longer one is cut there.
constexpr size_t kMessageLineMax = 107;
// What an event-log line's identifier and its blank take up.
constexpr size_t kEventIdWidth = 7;

// The lines of a 5007 value as shown: at most the first two newline-ended
// lines, each from its eighth character on and cut at kMessageLineMax; a
// last line without its newline is not one.
std::vector<std::string> MessageLines(const char* text);

class MessageCenterWindow : public QSXTextWindow {
 public:
  MessageCenterWindow(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window);

  void Create() override;
  // 5007 replaces the lines (a one-character value is ignored); the server
  // lost empties the pane until its UPS communicates again.
  int Update(Event* event) override;
  void Paint() override;
  // A double click opens the event-log viewer.
  long HandleEvent(WINDOW win, EVENT* event) override;

  const char* GetText() const { return text_.Get(); }
  bool IsServerLost() const { return server_lost_ != 0; }

 private:
  NullableText text_;
  int32_t server_lost_ = 0;
};

#endif
