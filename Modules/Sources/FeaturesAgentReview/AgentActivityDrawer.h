// A collapsible strip under other content that keeps an agent's transcript at hand: collapsed, one
// header row "Agent activity"; expanded, the transcript of the same progress model (reasoning folded)
// in a band at most 280 high; the band and the chevron's turn move over 0.15 s. It takes no space while
// the model has nothing to show. Starts collapsed. Given the height of the column it stands in, it
// takes at most half of it (its header row always), so the content above keeps the other half.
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
  /// The height of the column the drawer shares; 0 for none.
  void setRoom(int height);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();
  void fitRoom();

  QPointer<AgentReviewProgressModel> model_;
  QVBoxLayout* column_ = nullptr;
  QAbstractButton* header_ = nullptr;
  AgentSymbolView* chevron_ = nullptr;
  QWidget* band_ = nullptr;
  AgentTranscriptView* transcript_ = nullptr;
  bool expanded_ = false;
  int room_ = 0;
  QPointer<QVariantAnimation> motion_;
};

}  // namespace quorvex
