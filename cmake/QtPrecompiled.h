// The Qt headers most screen files include, compiled once per target (quorvex_qt_precompiled). Each
// group is taken only where the target can see it, so one header serves QtCore-only targets too.
#pragma once

#if __has_include(<QtCore/QObject>)
#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#endif

#if __has_include(<QtGui/QPainter>)
#include <QtGui/QClipboard>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShortcut>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#endif

#if __has_include(<QtWidgets/QWidget>)
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>
#endif

#if defined(QUORVEX_PRECOMPILE_TEST_HEADERS)
#include <gtest/gtest.h>
#if __has_include(<QtTest/QTest>)
#include <QtTest/QTest>
#endif
#endif
