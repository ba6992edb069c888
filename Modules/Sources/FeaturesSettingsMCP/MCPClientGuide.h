// How to connect an MCP client, as the README says it: shipped with the application, so the pane points
// at no page outside it.
#pragma once

class QDialog;
class QWidget;

namespace quorvex {

/// The README's section on connecting an MCP client, as Markdown.
[[nodiscard]] const char* mcpClientGuideMarkdown();

/// Opens the guide in a window-modal dialog over `parent` (deleted when closed) and returns it.
QDialog* showMCPClientGuide(QWidget* parent);

}  // namespace quorvex
