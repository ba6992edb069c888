// A collapsible strip under other content that keeps an agent's transcript at hand: collapsed, one
// header row "Agent activity"; expanded, the transcript of the same progress model (reasoning folded)
// in a band at most 280 high; the band and the chevron's turn move over 0.15 s. It takes no space while
// the model has nothing to show. Starts collapsed.
//
//   auto* drawer = new AgentActivityDrawer(progress);
#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QVariantAnimation;
class QVBoxLayout;

namespace quorvex {

class AgentReviewProgressModel;
class AgentTranscriptView;
class AgentSymbolView;

class AgentActivityDrawer : public QWidget {
  Q_OBJECT

 public:
  static constexpr int maximumTranscriptHeight = 280;

  explicit AgentActivityDrawer(AgentReviewProgressModel& model, QWidget* parent = nullptr);

  [[nodiscard]] bool isExpanded() const noexcept { return expanded_; }
  /// The header: clicking anywhere on it toggles the drawer.
  [[nodiscard]] QAbstractButton* header() const noexcept { return header_; }
  /// The transcript while expanded, else null.
  [[nodiscard]] AgentTranscriptView* transcript() const noexcept { return transcript_; }
  void toggle();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();

  QPointer<AgentReviewProgressModel> model_;
  QVBoxLayout* column_ = nullptr;
  QAbstractButton* header_ = nullptr;
  AgentSymbolView* chevron_ = nullptr;
  QWidget* band_ = nullptr;
  AgentTranscriptView* transcript_ = nullptr;
  bool expanded_ = false;
  QPointer<QVariantAnimation> motion_;
};

}  // namespace quorvex
