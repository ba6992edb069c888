/*
 * Lets the user write or edit a note on diff lines, with a text field that grows with its content,
 * a type menu, two buttons and a message line. The composer stores nothing beyond its widgets: it
 * reports edits, type choices, submit and cancel as signals. `bindComposer` ties it to a
 * controller in both directions. That loop comes to rest because text and type set by the program
 * are not reported as edits, and setting a value already shown does nothing.
 */
#include "FeaturesDiff/UserCommentComposerView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/OverlayScrollers.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Metrics.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesDiff/CommentPresentation.h"
#include "FeaturesDiff/DiffCommentsController.h"
#include "PlatformFoundation/Text.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvex {

// ---- ComposerTextField ----------------------------------------------------------------------------

ComposerTextField::ComposerTextField(QWidget* parent) : QPlainTextEdit(parent) {
  setFont(quorvex::font(Typography::size13()));
  setPlaceholderText(QStringLiteral("Add a comment\u2026"));
  // Tab moves on to the next control instead of typing a tab character.
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Text past the five lines scrolls under the design system's floating scroller.
  overlayScrollers(viewport());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  document()->setDocumentMargin(3);
  // Connected before the first `fitHeight` call, so the height follows the text from the start,
  // whether typed or set by the program.
  connect(this, &QPlainTextEdit::textChanged, this, &ComposerTextField::fitHeight);
  fitHeight();
}

int ComposerTextField::visibleLines() const {
  // The plain text layout measures its document in lines, wrapped lines included.
  const double lines = document()->documentLayout()->documentSize().height();
  // An empty document still gets one line. Above the maximum the height stops growing and the
  // field scrolls.
  return std::clamp(static_cast<int>(std::lround(lines)), 1, maximumVisibleLines);
}

QSize ComposerTextField::sizeHint() const {
  const double lineHeight = fontMetrics().lineSpacing();
  // With a line spacing of 16, two lines, the margin of 3 and a frame of 1, this is 32 + 6 + 2 + 2
  // = 42.
  const int height = static_cast<int>(std::ceil(visibleLines() * lineHeight + 2 * document()->documentMargin())) +
                     2 * frameWidth() + 2;
  return {200, height};
}

QSize ComposerTextField::minimumSizeHint() const { return {60, sizeHint().height()}; }

void ComposerTextField::fitHeight() {
  const int height = sizeHint().height();
  // Setting the height causes a resize, which calls this method again; the test ends that
  // recursion once the height fits. The minimum is compared as well, because a layout may have
  // given the right height without it being fixed yet.
  if (height != this->height() || minimumHeight() != height) {
    setFixedHeight(height);
    updateGeometry();
  }
}

void ComposerTextField::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  fitHeight();  // a new width wraps the text anew
}

void ComposerTextField::keyPressEvent(QKeyEvent* event) {
  const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Return or Enter without Shift or Ctrl submits and never reaches the text, so a plain Return
  // adds no line.
  if (isReturn && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
    emit submitted();
    event->accept();
    return;
  }
  // Tested after plain Return and before the shortcuts, so Ctrl+Shift+Return also breaks the line.
  // The newline is inserted by hand because the base class would put in a line separator character
  // instead of starting a new paragraph.
  if (isReturn && (event->modifiers() & Qt::ShiftModifier)) {
    insertPlainText(QStringLiteral("\n"));
    event->accept();
    return;
  }
  if (isReturn || event->key() == Qt::Key_Escape) {
    event->ignore();  // the composer's shortcuts
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

// ---- UserCommentComposerView ----------------------------------------------------------------------

UserCommentComposerView::UserCommentComposerView(const QString& rangeDescription, bool isEditing, QWidget* parent)
    : TintedPanel(Palette::standard().mutedFill, Palette::standard().tint, parent), isEditing_(isEditing) {
  const Palette& palette = Palette::standard();

  caption_ = new QLabel(rangeDescription, this);
  // Keeps characters such as < in the description from being read as rich text.
  caption_->setTextFormat(Qt::PlainText);
  caption_->setFont(quorvex::font(Typography::size10().withWeight(FontWeight::semibold)));
  followInk(caption_, palette.textSecondary);

  typeMenu_ = new QComboBox(this);
  typeMenu_->setAccessibleName(QStringLiteral("Type"));
  typeMenu_->setMaximumWidth(typeMenuMaximumWidth);
  typeMenu_->setFont(quorvex::font(Typography::size12()));
  // The first call finds the menu empty and adds the entries. Later calls just swap icons for the
  // new ink, so the chosen entry survives a change of appearance. Each entry carries its type as
  // an integer, which `type`, `setType` and the `activated` handler rely on.
  AppearanceSource::shared().follow(typeMenu_, [menu = typeMenu_, palette = &palette](Appearance appearance) {
    const QColor ink = toQColor(palette->textPrimary, appearance);
    const bool filling = menu->count() == 0;
    for (std::size_t i = 0; i < allUserCommentTypes.size(); ++i) {
      const UserCommentTypeStyle style = userCommentTypeStyle(allUserCommentTypes[i]);
      const QIcon icon = symbolIcon(style.symbol, ink);
      if (filling) {
        menu->addItem(icon, style.label, static_cast<int>(allUserCommentTypes[i]));
      } else {
        menu->setItemIcon(static_cast<int>(i), icon);
      }
    }
  });

  field_ = new ComposerTextField(this);

  submit_ = new QPushButton(isEditing ? QStringLiteral("Save") : QStringLiteral("Add"), this);
  submit_->setDefault(false);
  // Auto-default is off for both buttons so that, inside a dialog, Return does not press one of
  // them.
  submit_->setAutoDefault(false);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setAutoDefault(false);

  message_ = new QLabel(this);
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setFont(quorvex::font(Typography::size11()));
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message_->hide();
  followInk(message_, palette.danger);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(typeMenu_, 0, Qt::AlignVCenter);
  // The stretch of 1 gives the field the spare width; the menu and the buttons keep theirs.
  row->addWidget(field_, 1, Qt::AlignVCenter);
  row->addWidget(submit_, 0, Qt::AlignVCenter);
  row->addWidget(cancel_, 0, Qt::AlignVCenter);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(12, 8, 12, 8);
  stack->setSpacing(6);
  stack->addWidget(caption_);
  stack->addLayout(row);
  stack->addWidget(message_);

  // The button state follows every change, but `textEdited` is held back while `setText` runs, so
  // text from the controller is not sent back as an edit.
  connect(field_, &QPlainTextEdit::textChanged, this, [this] {
    updateSubmitEnabled();
    if (!settingText_) emit textEdited(field_->toPlainText());
  });
  // `activated` fires for a choice by the user and not for `setCurrentIndex`, so `setType` needs
  // no guard flag like the one for text.
  connect(typeMenu_, &QComboBox::activated, this, [this](int index) {
    emit typeChosen(static_cast<UserCommentType>(typeMenu_->itemData(index).toInt()));
  });
  connect(field_, &ComposerTextField::submitted, this, &UserCommentComposerView::submitRequested);
  connect(submit_, &QPushButton::clicked, this, &UserCommentComposerView::submitRequested);
  connect(cancel_, &QPushButton::clicked, this, &UserCommentComposerView::cancelRequested);

  auto* commandReturn = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
  auto* commandEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Limits the keys to focus inside the composer. With the default window context, Escape would
  // cancel from elsewhere in the window, and two open composers would make the keys ambiguous.
  for (QShortcut* shortcut : {commandReturn, commandEnter, escape}) shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  for (QShortcut* shortcut : {commandReturn, commandEnter}) {
    connect(shortcut, &QShortcut::activated, this, [this] {
      // Goes through the button, so the keys follow the same path as a click and do nothing while
      // it is disabled.
      if (submit_->isEnabled()) submit_->click();
    });
  }
  connect(escape, &QShortcut::activated, this, &UserCommentComposerView::cancelRequested);

  updateSubmitEnabled();
}

QString UserCommentComposerView::text() const { return field_->toPlainText(); }

void UserCommentComposerView::setText(const QString& text) {
  // Typing travels to the controller and may come back as the same text. Returning here keeps the
  // cursor and the undo history, which `setPlainText` would reset.
  if (field_->toPlainText() == text) return;
  settingText_ = true;
  field_->setPlainText(text);
  field_->moveCursor(QTextCursor::End);
  settingText_ = false;
}

UserCommentType UserCommentComposerView::type() const {
  return static_cast<UserCommentType>(typeMenu_->currentData().toInt());
}

void UserCommentComposerView::setType(UserCommentType type) {
  const int index = typeMenu_->findData(static_cast<int>(type));
  // A type missing from the menu gives -1 and leaves the current choice in place.
  if (index >= 0 && index != typeMenu_->currentIndex()) typeMenu_->setCurrentIndex(index);
}

void UserCommentComposerView::setMessage(const QString& message) {
  // `isVisibleTo` tells whether the label would show along with the composer, so the test also
  // works before the composer itself is on screen, when `isVisible` would be false.
  if (message_->text() == message && message_->isVisibleTo(this) == !message.isEmpty()) return;
  message_->setText(message);
  message_->setVisible(!message.isEmpty());
  updateGeometry();
  // Refits the window around the composer to the message appearing or going away. A composer that
  // is itself the window is left alone.
  if (QWidget* window = this->window(); window != this && window->isWindow()) window->adjustSize();
}

QString UserCommentComposerView::message() const { return message_->isVisibleTo(this) ? message_->text() : QString(); }

// Needs at least one character that is not white space: "  \n" gives false, " a " gives true. The
// view points into `utf8`, which therefore has to stay a named local until the trim is done.
bool UserCommentComposerView::canSubmit() const {
  const QByteArray utf8 = field_->toPlainText().toUtf8();
  return !text::trim(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                     text::TrimSet::whitespacesAndNewlines)
              .empty();
}

void UserCommentComposerView::updateSubmitEnabled() { submit_->setEnabled(canSubmit()); }

void UserCommentComposerView::showEvent(QShowEvent* event) {
  TintedPanel::showEvent(event);
  // Typing can start at once whenever the composer appears, without a click into the field.
  field_->setFocus(Qt::OtherFocusReason);
}

// Connects a composer to a controller that may go away first. Each connection has its receiver as
// context, so it ends with either object, and the guarded pointer covers calls in between. Submit
// and cancel are not connected here and remain the caller's task.
void bindComposer(UserCommentComposerView& composer, DiffCommentsController& controller) {
  QPointer<DiffCommentsController> target(&controller);
  auto pull = [view = &composer, target] {
    if (!target) return;
    view->setText(QString::fromStdString(target->composeBody()));
    view->setType(target->composeType());
  };
  // Fills in the body and type already held by the controller, since `changed` reports later
  // changes alone.
  pull();
  QObject::connect(&controller, &DiffCommentsController::changed, &composer, pull);
  QObject::connect(&composer, &UserCommentComposerView::textEdited, &controller,
                   [target](const QString& text) {
                     if (target) target->setComposeBody(text.toStdString());
                   });
  QObject::connect(&composer, &UserCommentComposerView::typeChosen, &controller, [target](UserCommentType type) {
    if (target) target->setComposeType(type);
  });
}

}  // namespace quorvex
