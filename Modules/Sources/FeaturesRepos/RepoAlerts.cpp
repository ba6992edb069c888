/*
 * Builds message boxes, opens them without blocking and returns at once, so the answers arrive
 * later through the callbacks. Each box deletes itself when closed, so a returned pointer must not
 * be used after that. The removal question takes its texts from removalQuestion and removalDetail.
 */
#include "FeaturesRepos/RepoAlerts.h"

#include "DesignSystemComponents/PlainText.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace quorvex {

QMessageBox* showRepoAlert(QWidget* parent, const QString& title, const QString& message,
                           std::function<void()> onDismiss) {
  auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, parent);
  showAsPlainText(*box);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  // finished is emitted however the box is closed, by the button or by Escape, so onDismiss runs
  // in each case. An empty callback is allowed.
  QObject::connect(box, &QMessageBox::finished, box, [onDismiss = std::move(onDismiss)](int) {
    if (onDismiss) onDismiss();
  });
  box->open();
  return box;
}

QString removalQuestion(const RepoRemovalSummary& summary) {
  return QString::fromUtf8("Remove \xE2\x80\x9C%1\xE2\x80\x9D from the list?").arg(QString::fromStdString(summary.repoName));
}

QString removalDetail(const RepoRemovalSummary& summary) {
  const QString folder = QStringLiteral(" The folder on disk is not touched.");
  // A missing count is not the same as zero: here the text warns about reviews without giving a
  // number, while zero says that there are none.
  if (!summary.reviewCount) {
    return QStringLiteral("Its reviews, with their findings and transcripts, are deleted with it.") + folder;
  }
  const auto count = *summary.reviewCount;
  if (count == 0) return QStringLiteral("It has no reviews.") + folder;
  if (count == 1) {
    return QStringLiteral("Its 1 review, with its findings and transcript, is deleted with it. A running review is "
                          "stopped first.") +
           folder;
  }
  return QStringLiteral("Its %1 reviews, with their findings and transcripts, are deleted with it. A running review is "
                        "stopped first.")
             .arg(count) +
         folder;
}

QMessageBox* askToRemoveRepo(QWidget* parent, const RepoRemovalSummary& summary, std::function<void()> onConfirm) {
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Remove Repository"), removalQuestion(summary),
                              QMessageBox::NoButton, parent);
  box->setInformativeText(removalDetail(summary));
  showAsPlainText(*box);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  QPushButton* remove = box->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
  QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  // Making Cancel both the default and the escape button means that a hasty Enter or Escape leaves
  // the repository in the list.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  // The clicked button is compared by pointer, so nothing but Remove itself confirms.
  QObject::connect(box, &QMessageBox::buttonClicked, box, [remove, onConfirm = std::move(onConfirm)](QAbstractButton* b) {
    if (b == remove && onConfirm) onConfirm();
  });
  box->open();
  return box;
}

}  // namespace quorvex
