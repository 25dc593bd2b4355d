// SPDX-License-Identifier: MIT
// The window in each language at the first-start size and maximized: a
// translation cuts no text that the source texts leave whole. With
// SKIRMISH_SCREENSHOT_DIR set, the window is also saved there as
// window-<language>-<size>.png.
#include "app/uilanguage.h"
#include "support/appfiles.h"
#include "window/widget.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTranslator>
#include <QtTest>

Q_DECLARE_METATYPE(UiLanguage)

namespace {

// Texts that do not fit their widget, by object name.
QStringList cutTexts(const Widget &window)
{
    QStringList cut;
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        const QSize needed = button->sizeHint();
        if (button->isVisible() && (needed.width() > button->width() || needed.height() > button->height()))
            cut << button->objectName();
    }
    for (const QLabel *label : window.findChildren<QLabel *>())
        if (label->isVisible() && label->minimumSizeHint().width() > label->width())
            cut << label->objectName();
    for (const QTableWidget *table : window.findChildren<QTableWidget *>()) {
        const QHeaderView *header = table->horizontalHeader();
        for (int column = 0; column < table->columnCount(); ++column)
            if (header->fontMetrics().horizontalAdvance(table->horizontalHeaderItem(column)->text())
                > header->sectionSize(column))
                cut << QStringLiteral("%1 column %2").arg(table->objectName()).arg(column);
    }
    for (const QGroupBox *box : window.findChildren<QGroupBox *>())
        if (box->fontMetrics().horizontalAdvance(box->title()) > box->width())
            cut << box->objectName();
    cut.sort();
    return cut;
}

enum class WindowSize { FirstStart, Maximized };

QStringList cutTextsIn(UiLanguage language, WindowSize size, const QString &screenshotName)
{
    removeAppFiles();
    writeAppFile(QStringLiteral("key.txt"), "gm=Good morning\nlunch=\"Lunch at (1:the usual place)\"\nn=Busy now\n");
    QTranslator translator;
    if (language != UiLanguage::SourceTexts) {
        if (!translator.load(translationFile(language)))
            return {QStringLiteral("no translation")};
        QCoreApplication::installTranslator(&translator);
    }
    QStringList cut;
    {
        Widget window;
        if (size == WindowSize::Maximized)
            window.showMaximized();
        else
            window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return {QStringLiteral("window not shown")};
        QTest::qWait(50);
        cut = cutTexts(window);
        const QString folder = qEnvironmentVariable("SKIRMISH_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            window.grab().save(folder + QLatin1Char('/') + screenshotName);
    }
    QCoreApplication::removeTranslator(&translator);
    removeAppFiles();
    return cut;
}

} // namespace

class TranslatedLabelsTest : public QObject
{
    Q_OBJECT

private slots:
    void translationCutsNothingNew_data();
    void translationCutsNothingNew();
};

void TranslatedLabelsTest::translationCutsNothingNew_data()
{
    QTest::addColumn<UiLanguage>("language");
    QTest::addColumn<int>("size");
    QTest::newRow("English, first start") << UiLanguage::English << int(WindowSize::FirstStart);
    QTest::newRow("English, maximized") << UiLanguage::English << int(WindowSize::Maximized);
    QTest::newRow("Japanese, first start") << UiLanguage::Japanese << int(WindowSize::FirstStart);
    QTest::newRow("Japanese, maximized") << UiLanguage::Japanese << int(WindowSize::Maximized);
}

void TranslatedLabelsTest::translationCutsNothingNew()
{
    QFETCH(UiLanguage, language);
    QFETCH(int, size);
    const auto windowSize = WindowSize(size);
    const QString sizeName =
        windowSize == WindowSize::Maximized ? QStringLiteral("maximized") : QStringLiteral("first-start");
    const QString languageName = language == UiLanguage::English ? QStringLiteral("en") : QStringLiteral("ja");

    const QStringList cutBefore =
        cutTextsIn(UiLanguage::SourceTexts, windowSize, QStringLiteral("window-source-%1.png").arg(sizeName));
    const QStringList cutNow =
        cutTextsIn(language, windowSize, QStringLiteral("window-%1-%2.png").arg(languageName, sizeName));
    qInfo() << "cut with the source texts:" << cutBefore << "with the translation:" << cutNow;
    QStringList newlyCut;
    for (const QString &name : cutNow)
        if (!cutBefore.contains(name))
            newlyCut << name;
    QVERIFY2(newlyCut.isEmpty(),
             qPrintable(QStringLiteral("cut only in the translation: ") + newlyCut.join(QLatin1String(", "))));
}

QTEST_MAIN(TranslatedLabelsTest)
#include "tst_translatedlabels.moc"
