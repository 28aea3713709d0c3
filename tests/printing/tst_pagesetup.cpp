// The page setup: its values in the settings store (kept, forgotten when they
// match the printer's defaults, unusable ones ignored), the sheet it lays out, and
// the Page Setup dialog reached from the main window's File menu. Needs the
// private_cups fixture, whose printer gives the defaults.
#include "windowfixture.h"
#include "errordialog.h"
#include "modal.h"
#include "mainwindow.h"
#include "named.h"
#include "pagesetup.h"
#include "pagesetupdialog.h"
#include "pdfstamp.h"
#include "privatecups.h"
#include "recording.h"
#include "registry.h"
#include "scriptedpagesource.h"
#include "services.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using dv::test::whenModal;
using dv::PageSetup;
using dv::RegValue;
using dv::test::named;

// Registering both types with Qt's meta-type system lets QTest::addColumn and QFETCH carry a whole
// page setup, or one stored value, as a column of a data-driven test.
Q_DECLARE_METATYPE(dv::PageSetup)
Q_DECLARE_METATYPE(dv::RegValue)

namespace {

// The settings-store key under which the page-setup values are written and read; the tests query
// named values beneath it to see what savePageSetup kept, and overwrite them to plant unusable
// ones.
const QString key = QString::fromLatin1(dv::PageSetupKey);

// What a printer with A4 paper and 5 mm margins would give.
PageSetup printerDefaults()
{
    // Only paper and margins are set; every other field keeps what PageSetup's default
    // construction gives, and describe compares those fields too.
    PageSetup setup;
    setup.paper = QPageSize(QPageSize::A4);
    setup.marginsMm = QMarginsF(5, 5, 5, 5);
    return setup;
}

// Flattens every compared field into one string, so QCOMPARE can compare two setups and print both
// in full when they differ. Paper is compared by its key, so two QPageSize objects with the same
// key count as equal.
QString describe(const PageSetup& s)
{
    const QMarginsF m = s.marginsMm;
    return QStringLiteral("%1 %2 margins %3/%4/%5/%6 headers %7 backgrounds %8 scale %9 fixed bars once %10 pop-ups left out %11")
        .arg(s.paper.key())
        .arg(s.orientation == QPageLayout::Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"))
        .arg(m.left())
        .arg(m.top())
        .arg(m.right())
        .arg(m.bottom())
        .arg(s.headerFooter)
        .arg(s.backgrounds)
        .arg(s.scalePercent)
        .arg(s.fixedBarsOnce)
        .arg(s.leaveOutPopUps);
}

// Each instance opens the main window over the settings file at registryPath, so two fixtures
// built in turn over one path stand for two starts of the program.
struct PageSetupFixture : dv::test::ScriptedWindowFixture {
    explicit PageSetupFixture(const QString& registryPath)
        : ScriptedWindowFixture({}, registryPath)
    {
    }

    // Opens Page Setup from the File menu and lets act work the dialog.
    void inPageSetup(std::function<void(dv::PageSetupDialog*)> act)
    {
        // whenModal is armed before the menu action fires, so act runs while the dialog is shown.
        // seen turns a menu action that opened no Page Setup dialog into a failure, where it would
        // otherwise pass without checking anything.
        bool seen = false;
        whenModal<dv::PageSetupDialog>([&](dv::PageSetupDialog* dialog) {
            seen = true;
            act(dialog);
        });
        named<QAction>(*form, "pageSetupAction")->trigger();
        QVERIFY(seen);
    }

};

} // namespace

class TestPageSetup : public QObject {
    Q_OBJECT

private slots:
    // Each row starts from printerDefaults and changes one or two fields. Because saving forgets
    // values equal to the defaults, a row writes only its changed fields, and a row fails when any
    // of those is lost on the way back.
    void storedChoices_areReadBack_data()
    {
        QTest::addColumn<PageSetup>("setup");
        PageSetup s = printerDefaults();
        s.orientation = QPageLayout::Landscape;
        QTest::newRow("landscape") << s;
        s = printerDefaults();
        s.marginsMm = QMarginsF(40, 12.5, 7, 30);
        QTest::newRow("own margins") << s;
        s = printerDefaults();
        s.headerFooter = false;
        s.backgrounds = false;
        QTest::newRow("no header, footer or backgrounds") << s;
        s = printerDefaults();
        s.scalePercent = 50;
        s.paper = QPageSize(QPageSize::Letter);
        QTest::newRow("letter at half size") << s;
        s = printerDefaults();
        s.fixedBarsOnce = false;
        QTest::newRow("fixed bars on every sheet") << s;
        s = printerDefaults();
        s.leaveOutPopUps = false;
        QTest::newRow("pop-ups printed") << s;
    }

    // The first comparison shows that an empty store reads back as exactly the printer's defaults;
    // only then is the row's setup saved and read through a second store over the same file.
    void storedChoices_areReadBack()
    {
        QFETCH(PageSetup, setup);
        QTemporaryDir dir;
        dv::RegistryStore registry(dir.filePath(QStringLiteral("registry.json")));
        QCOMPARE(describe(dv::loadPageSetup(registry, printerDefaults())), describe(printerDefaults()));
        QVERIFY(dv::savePageSetup(registry, setup, printerDefaults()));
        // Another instance, or the next start, reads the same file afresh.
        dv::RegistryStore again(registry.filePath());
        QCOMPARE(describe(dv::loadPageSetup(again, printerDefaults())), describe(setup));
    }

    // Six fields are changed and saved, then the defaults themselves are saved over them;
    // afterwards none of the eleven value names may remain under the key.
    void choicesEqualToDefaults_areForgotten_soTheyFollowThePrinter()
    {
        QTemporaryDir dir;
        dv::RegistryStore registry(dir.filePath(QStringLiteral("registry.json")));
        PageSetup chosen = printerDefaults();
        chosen.orientation = QPageLayout::Landscape;
        chosen.marginsMm = QMarginsF(20, 20, 20, 20);
        chosen.headerFooter = false;
        chosen.scalePercent = 80;
        chosen.fixedBarsOnce = false;
        chosen.leaveOutPopUps = false;
        QVERIFY(dv::savePageSetup(registry, chosen, printerDefaults()));
        // Proves the first save wrote something, so the absence checks below cannot pass merely
        // because nothing was ever stored.
        QVERIFY(registry.queryValue(key, QStringLiteral("Orientation")));

        QVERIFY(dv::savePageSetup(registry, printerDefaults(), printerDefaults()));
        for (const char* name : {"PaperSize", "Orientation", "MarginLeft", "MarginTop", "MarginRight", "MarginBottom",
                 "HeadersAndFooters", "Backgrounds", "Scale", "FixedBarsOnce", "LeaveOutPopUps"})
            QVERIFY2(!registry.queryValue(key, QString::fromLatin1(name)), name);
        // Another printer's defaults now apply in full.
        PageSetup other;
        // Letter with 6.35 mm margins differs from the A4 and 5 mm defaults saved before; with
        // nothing stored, loading against these must return them unchanged.
        other.paper = QPageSize(QPageSize::Letter);
        other.marginsMm = QMarginsF(6.35, 6.35, 6.35, 6.35);
        QCOMPARE(describe(dv::loadPageSetup(registry, other)), describe(other));
    }

    // Each row names one stored value and gives it the wrong type, a value out of range or one too
    // large to use; every other value stays as saved.
    void unusableStoredValue_fallsBackToItsDefault_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<RegValue>("value");
        QTest::newRow("paper unknown") << "PaperSize" << RegValue::text(QStringLiteral("Napkin"));
        QTest::newRow("paper as number") << "PaperSize" << RegValue::dword(9);
        QTest::newRow("orientation as text") << "Orientation" << RegValue::text(QStringLiteral("1"));
        QTest::newRow("orientation out of range") << "Orientation" << RegValue::dword(7);
        QTest::newRow("margin absurd") << "MarginLeft" << RegValue::dword(4000000000u);
        QTest::newRow("margin as binary") << "MarginTop" << RegValue::binary(QByteArray("\x10\x27\0\0\0", 5));
        // With the 10 mm right margin the test stores, 200 mm on the left leaves nothing of A4's
        // 210 mm width.
        QTest::newRow("margins leave no room") << "MarginLeft" << RegValue::dword(20000); // 200 mm on A4
        QTest::newRow("header switch out of range") << "HeadersAndFooters" << RegValue::dword(2);
        QTest::newRow("backgrounds as text") << "Backgrounds" << RegValue::text(QStringLiteral("no"));
        QTest::newRow("fixed bars switch out of range") << "FixedBarsOnce" << RegValue::dword(2);
        QTest::newRow("fixed bars switch as text") << "FixedBarsOnce" << RegValue::text(QStringLiteral("0"));
        QTest::newRow("scale too small") << "Scale" << RegValue::dword(5);
        QTest::newRow("scale absurd") << "Scale" << RegValue::dword(100000);
    }

    // The stored setup differs from printerDefaults only in its margins, so for a non-margin row
    // expected equals stored: the spoiled field falls back to its default and nothing else moves.
    void unusableStoredValue_fallsBackToItsDefault()
    {
        QFETCH(QString, name);
        QFETCH(RegValue, value);
        QTemporaryDir dir;
        dv::RegistryStore registry(dir.filePath(QStringLiteral("registry.json")));
        // Four good margins, then the one under test spoils them (or another value).
        PageSetup stored = printerDefaults();
        stored.marginsMm = QMarginsF(10, 10, 10, 10);
        QVERIFY(dv::savePageSetup(registry, stored, printerDefaults()));
        QVERIFY(registry.setValue(key, name, value));
        PageSetup expected = stored;
        // Margins fall back as a set: spoiling MarginLeft while top, right and bottom hold 10 mm
        // expects all four back at 5 mm, not three left at 10.
        if (name.startsWith(QLatin1String("Margin")))
            expected.marginsMm = printerDefaults().marginsMm;
        QCOMPARE(describe(dv::loadPageSetup(registry, printerDefaults())), describe(expected));
    }

    void sheetLayout_widensThinMarginsForTheHeaderAndFooterOnly_data()
    {
        QTest::addColumn<bool>("headerFooter");
        QTest::addColumn<double>("marginMm");
        QTest::addColumn<double>("topAndBottomPt");
        // Millimetres become points as mm × 72 / 25.4: 2 mm is about 5.67 pt and 30 mm about 85.04
        // pt.
        const double thin = 2 * 72 / 25.4;
        const double wide = 30 * 72 / 25.4;
        QTest::newRow("thin, printed") << true << 2.0 << dv::HeaderFooterBandPt;
        QTest::newRow("thin, not printed") << false << 2.0 << thin;
        QTest::newRow("wide, printed") << true << 30.0 << wide;
    }

    void sheetLayout_widensThinMarginsForTheHeaderAndFooterOnly()
    {
        QFETCH(bool, headerFooter);
        QFETCH(double, marginMm);
        QFETCH(double, topAndBottomPt);
        PageSetup setup = printerDefaults();
        setup.headerFooter = headerFooter;
        setup.marginsMm = QMarginsF(marginMm, marginMm, marginMm, marginMm);
        // The 0.01 pt tolerance absorbs rounding in the millimetre-to-point conversion; the rows
        // differ only in top and bottom, while left must equal the chosen margin in every row.
        const QMarginsF points = dv::sheetLayout(setup).margins(QPageLayout::Point);
        QVERIFY(qAbs(points.top() - topAndBottomPt) < 0.01);
        QVERIFY(qAbs(points.bottom() - topAndBottomPt) < 0.01);
        QVERIFY(qAbs(points.left() - marginMm * 72 / 25.4) < 0.01); // the sides stay as chosen
    }

    void dialog_showsEditsAndRestoresTheSetup()
    {
        PageSetup current = printerDefaults();
        current.orientation = QPageLayout::Landscape;
        current.marginsMm = QMarginsF(25, 15, 10, 20);
        current.headerFooter = false;
        current.scalePercent = 70;
        // The second argument is what the restore defaults button returns to, checked at the end
        // against printerDefaults rather than the landscape setup passed first.
        dv::PageSetupDialog dialog(current, printerDefaults());
        QCOMPARE(describe(dialog.pageSetup()), describe(current));
        QVERIFY(!named<QCheckBox>(dialog, "headerFooterCheck")->isChecked());
        QVERIFY(named<QSpinBox>(dialog, "scaleSpin")->isEnabled());

        // Choosing fit to width reports a scale of 0 and disables the scale spin box, so in
        // pageSetup() 0 stands for fit to width.
        named<QRadioButton>(dialog, "fitWidthButton")->click();
        QVERIFY(!named<QSpinBox>(dialog, "scaleSpin")->isEnabled());
        QCOMPARE(dialog.pageSetup().scalePercent, 0);
        // Margins cannot squeeze the content below its smallest box.
        named<QDoubleSpinBox>(dialog, "leftMarginSpin")->setValue(500);
        // The setup is landscape, so the sheet is as wide as A4 is tall: 297 mm. Asking for a 500
        // mm left margin is clamped to 297 − MinContentMm − 10, the 10 being the right margin of
        // current.
        const double width = QPageSize(QPageSize::A4).size(QPageSize::Millimeter).height(); // landscape
        QCOMPARE(dialog.pageSetup().marginsMm.left(), width - dv::MinContentMm - 10);

        named<QAbstractButton>(dialog, "restoreDefaultsButton")->click();
        QCOMPARE(describe(dialog.pageSetup()), describe(printerDefaults()));
    }

    // Only visible buttons, combo boxes and spin boxes are checked, and buttons are exempt from
    // the accessible-name check; every fault is collected first so one failure lists them all.
    void dialog_everyControlIsNamedAndReachableByKeyboard()
    {
        dv::PageSetupDialog dialog(printerDefaults(), printerDefaults());
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QStringList missing;
        for (QWidget* w : dialog.findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)
                || qobject_cast<QAbstractSpinBox*>(w);
            if (!control || !w->isVisible())
                continue;
            if (w->accessibleName().isEmpty() && qobject_cast<QAbstractButton*>(w) == nullptr)
                missing << w->objectName() + QStringLiteral(" has no accessible name");
            if (!(w->focusPolicy() & Qt::TabFocus))
                missing << w->objectName() + QStringLiteral(" cannot be reached with Tab");
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
        // Alt+H works the header switch, as its label promises.
        QVERIFY(named<QCheckBox>(dialog, "headerFooterCheck")->isChecked());
        // The key goes to the dialog's window handle, so the Alt mnemonic passes through the
        // dialog's own shortcut handling, as a real key press would.
        QTest::keyClick(dialog.windowHandle(), Qt::Key_H, Qt::AltModifier);
        QTRY_VERIFY(!named<QCheckBox>(dialog, "headerFooterCheck")->isChecked()); // a shortcut clicks after a moment
        // Fixed bars print once by default; Alt+X switches that off.
        QVERIFY(named<QCheckBox>(dialog, "fixedBarsOnceCheck")->isChecked());
        QTest::keyClick(dialog.windowHandle(), Qt::Key_X, Qt::AltModifier);
        QTRY_VERIFY(!named<QCheckBox>(dialog, "fixedBarsOnceCheck")->isChecked());
        QVERIFY(!dialog.pageSetup().fixedBarsOnce);
    }

    // The two fixtures live in separate scopes over one file: the first window is destroyed before
    // the second opens, standing for a quit and a restart.
    void pageSetupMenu_choicesSurviveARestart_andRestoreDefaultsForgetsThem()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("registry.json"));
        const PageSetup defaults = dv::defaultPageSetup();
        {
            PageSetupFixture f(file);
            f.inPageSetup([](dv::PageSetupDialog* dialog) {
                named<QRadioButton>(*dialog, "landscapeButton")->click();
                named<QCheckBox>(*dialog, "headerFooterCheck")->click();
                named<QDoubleSpinBox>(*dialog, "leftMarginSpin")->setValue(33);
                named<QCheckBox>(*dialog, "fixedBarsOnceCheck")->click();
                dialog->accept();
            });
        }
        PageSetup expected = defaults;
        expected.orientation = QPageLayout::Landscape;
        // Clicking the check box toggles whatever state the dialog opened with, so the expectation
        // flips the default instead of assuming it.
        expected.headerFooter = !defaults.headerFooter;
        expected.marginsMm.setLeft(33);
        expected.fixedBarsOnce = false;
        {
            PageSetupFixture f(file);
            PageSetup shown;
            f.inPageSetup([&shown](dv::PageSetupDialog* dialog) {
                shown = dialog->pageSetup();
                named<QAbstractButton>(*dialog, "restoreDefaultsButton")->click();
                dialog->accept();
            });
            QCOMPARE(describe(shown), describe(expected));
            // Restoring defaults and accepting must raise no message box; the store is then read
            // afresh to show that the choices were forgotten, not just hidden.
            QVERIFY(f.dialogs.messages.isEmpty());
        }
        dv::RegistryStore registry(file);
        QVERIFY(!registry.queryValue(key, QStringLiteral("Orientation")));
        QCOMPARE(describe(dv::loadPageSetup(registry, defaults)), describe(defaults));
    }

    void pageSetupMenu_unusableValues_showDefaultsWithoutAnErrorBox()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("registry.json"));
        {
            // The planted values are written through a store that goes out of scope before the
            // window opens the same file.
            dv::RegistryStore registry(file);
            registry.setValue(key, QStringLiteral("Orientation"), RegValue::text(QStringLiteral("sideways")));
            registry.setValue(key, QStringLiteral("Scale"), RegValue::dword(0xFFFFFFFFu));
            registry.setValue(key, QStringLiteral("MarginTop"), RegValue::dword(123456789));
        }
        PageSetupFixture f(file);
        PageSetup shown;
        f.inPageSetup([&shown](dv::PageSetupDialog* dialog) {
            shown = dialog->pageSetup();
            dialog->reject();
        });
        // A text orientation, the largest possible scale and a huge top margin all fall back, so
        // the dialog shows the defaults in full.
        QCOMPARE(describe(shown), describe(dv::defaultPageSetup()));
        QVERIFY(f.dialogs.messages.isEmpty());
    }
};

int main(int argc, char* argv[])
{
    // The printer's defaults come from the private scheduler, never the machine's own.
    dv::test::PrivateCups().select();
    // A QApplication rather than a QCoreApplication, as the tests build the main window and show
    // dialogs.
    QApplication app(argc, argv);
    TestPageSetup test;
    // Sets the source path that QFINDTESTDATA resolves against for this test binary.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_pagesetup.moc"
