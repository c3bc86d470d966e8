// The check-box grid as assistive technology sees it through Qt's
// accessibility framework: the table, its cells and boxes, their actions,
// and the events the grid sends.
#include "MainWindowHarness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>

namespace {

// The events sent while it lives, as (type, child) pairs.
struct EventLog {
    static inline std::vector<std::pair<QAccessible::Event, int>>* Current = nullptr;
    std::vector<std::pair<QAccessible::Event, int>> Events;
    QAccessible::UpdateHandler Previous;

    EventLog()
    {
        Current = &Events;
        QAccessible::setActive(true);
        Previous = QAccessible::installUpdateHandler([](QAccessibleEvent* E) {
            if (Current)
                Current->push_back({E->type(), E->child()});
        });
    }
    ~EventLog()
    {
        QAccessible::installUpdateHandler(Previous);
        QAccessible::setActive(false);
        Current = nullptr;
    }
    // Events reach handlers only while a platform bridge is active: on
    // the X platform with the accessibility bus (see tools/a11y_tests.sh).
    static bool Available() { return QAccessible::isActive(); }
    int Count(QAccessible::Event Type) const
    {
        return int(std::count_if(Events.begin(), Events.end(), [&](const auto& E) { return E.first == Type; }));
    }
};

QAccessibleInterface* Table(TMainWindow& M)
{
    return QAccessible::queryAccessibleInterface(M.W());
}

QAccessibleInterface* RowBox(TMainWindow& M, int EmpNo)
{
    return Table(M)->child((M.Index(EmpNo) + 1) * 7);
}

QAccessibleInterface* HeaderBox(TMainWindow& M)
{
    return Table(M)->child(0);
}

void Toggle(QAccessibleInterface* Box)
{
    ASSERT_NE(Box->actionInterface(), nullptr);
    ASSERT_TRUE(Box->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    Box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

} // namespace

TEST(Accessibility, TheBridgeIsOnWhereTheBusIs)
{
    TMainWindow m; // shown: the bridge has connected by now
    if (qEnvironmentVariableIsEmpty("TICKSHEET_A11Y_BUS"))
        GTEST_SKIP() << "no accessibility bus: tools/a11y_tests.sh provides one";
    EXPECT_TRUE(QAccessible::isActive()) << "events would go untested";
}

TEST(Accessibility, TheGridIsATableOfRecordsWithTitlesAndRowBoxes)
{
    TMainWindow m;
    QAccessibleInterface* table = Table(m);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    EXPECT_EQ(table->text(QAccessible::Name), "DBGrid1");
    QAccessibleTableInterface* t = table->tableInterface();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rowCount(), 42);
    EXPECT_EQ(t->columnCount(), 6);
    EXPECT_EQ(t->columnDescription(3), "PhoneExt");
    EXPECT_EQ(table->childCount(), 43 * 7);

    QAccessibleInterface* cell = t->cellAt(m.Index(11), 5);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->role(), QAccessible::Cell);
    EXPECT_EQ(cell->text(QAccessible::Name), "33292.9375");
    EXPECT_EQ(table->indexOfChild(cell), (m.Index(11) + 1) * 7 + 6);
    QAccessibleTableCellInterface* c = cell->tableCellInterface();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->columnHeaderCells().size(), 1);
    EXPECT_EQ(c->columnHeaderCells()[0]->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(c->columnHeaderCells()[0]->text(QAccessible::Name), "Salary");
    ASSERT_EQ(c->rowHeaderCells().size(), 1);
    EXPECT_EQ(c->rowHeaderCells()[0], RowBox(m, 11));
    EXPECT_EQ(RowBox(m, 11)->role(), QAccessible::CheckBox);
    EXPECT_TRUE(RowBox(m, 11)->state().checkable);
    EXPECT_FALSE(RowBox(m, 11)->state().checked);
    EXPECT_EQ(t->cellAt(m.Index(72), 3)->text(QAccessible::Name), ""); // a null PhoneExt

    EXPECT_EQ(HeaderBox(m)->role(), QAccessible::CheckBox);
    EXPECT_EQ(HeaderBox(m)->text(QAccessible::Name), "Select all");
    EXPECT_EQ(HeaderBox(m)->text(QAccessible::Description), "0 of 42 rows selected");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(m.Window.Widget())->text(QAccessible::Name), "Ticksheet Demo");
}

struct HeaderCase {
    const char* Name;
    std::vector<int> Selected;
    bool Checked, Mixed;
    const char* Description;
};

void PrintTo(const HeaderCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class AccessibleHeaderBox : public testing::TestWithParam<HeaderCase> {};

TEST_P(AccessibleHeaderBox, ReadsAsTheHeaderStateAndCount)
{
    const HeaderCase& c = GetParam();
    TMainWindow m;
    m.Select(c.Selected, 2);
    EXPECT_EQ(HeaderBox(m)->state().checked, c.Checked);
    EXPECT_EQ(HeaderBox(m)->state().checkStateMixed, c.Mixed);
    EXPECT_EQ(HeaderBox(m)->text(QAccessible::Description), c.Description);
    for (int empNo : c.Selected)
        EXPECT_TRUE(RowBox(m, empNo)->state().checked) << empNo;
}

INSTANTIATE_TEST_SUITE_P(States, AccessibleHeaderBox,
                         testing::Values(HeaderCase{"None", {}, false, false, "0 of 42 rows selected"},
                                         HeaderCase{"One", {11}, false, false, "1 of 42 rows selected"},
                                         HeaderCase{"Three", {2, 11, 45}, false, true, "3 of 42 rows selected"},
                                         HeaderCase{"All",
                                                    {2,   4,   5,   8,   9,   11,  12,  14,  15,  20,  24,
                                                     28,  29,  34,  36,  37,  44,  45,  46,  52,  61,  65,
                                                     71,  72,  83,  85,  94,  105, 107, 109, 110, 113, 114,
                                                     118, 121, 127, 134, 136, 138, 141, 144, 145},
                                                    true,
                                                    false,
                                                    "42 of 42 rows selected"}),
                         [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.Name); });

TEST(Accessibility, ToggleActionsDoWhatTheBoxesDo)
{
    TMainWindow m;
    EventLog log;
    const bool events = EventLog::Available();
    Toggle(RowBox(m, 11));
    EXPECT_EQ(m.Selected(), (std::vector<int>{11}));
    EXPECT_EQ(m.Current(), 11);
    EXPECT_TRUE(RowBox(m, 11)->state().checked);
    EXPECT_EQ(HeaderBox(m)->text(QAccessible::Description), "1 of 42 rows selected");
    if (events) {
        EXPECT_EQ(log.Count(QAccessible::StateChanged), 2); // the row's box and the header box
    }

    log.Events.clear();
    Toggle(HeaderBox(m));          // one selected: every record
    QApplication::processEvents(); // the selection as a whole is told once the gesture is over
    EXPECT_EQ(m.Selected().size(), 42u);
    EXPECT_EQ(m.Current(), 2);
    EXPECT_TRUE(HeaderBox(m)->state().checked);
    if (events) {
        EXPECT_EQ(log.Count(QAccessible::Selection), 1); // one event, not one per record
        EXPECT_EQ(log.Count(QAccessible::StateChanged), 1);
    }

    log.Events.clear();
    Key(m.W(), Qt::Key_Escape); // the grid's own clearing
    QApplication::processEvents();
    EXPECT_TRUE(m.Selected().empty());
    if (events) {
        EXPECT_EQ(log.Count(QAccessible::Selection), 1);
    }
}

TEST(Accessibility, MovesAndDeletionsAreSent)
{
    TMainWindow m;
    m.Window.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m.Window.Widget()));
    EventLog log;
    if (!EventLog::Available())
        GTEST_SKIP() << "no accessibility bridge is active: run under tools/a11y_tests.sh";
    Key(m.W(), Qt::Key_Down);
    ASSERT_EQ(log.Count(QAccessible::Focus), 1);
    EXPECT_EQ(log.Count(QAccessible::ActiveDescendantChanged), 1);
    const int child = log.Events.front().second;
    EXPECT_EQ(child, Table(m)->indexOfChild(Table(m)->focusChild()));
    EXPECT_EQ(Table(m)->child(child)->text(QAccessible::Name), "4"); // EmpNo of the second record
    EXPECT_TRUE(Table(m)->child(child)->state().focused);

    log.Events.clear();
    AnswerBoxes([&] { Key(m.W(), Qt::Key_Delete, Qt::ControlModifier); });
    EXPECT_EQ(m.DataSet->RecordCount(), 41);
    EXPECT_EQ(log.Count(QAccessible::TableModelChanged), 1);
    EXPECT_EQ(Table(m)->tableInterface()->rowCount(), 41);
}

TEST(Accessibility, AFarCellIsMadeOnDemandAndCellsDoNotPileUp)
{
    TGridHarness<Ticksheet::TTicksheet> h(GeneratedEmployees(100'000));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(h.W());
    QAccessibleTableInterface* t = table->tableInterface();
    ASSERT_EQ(t->rowCount(), 100'000);
    QAccessibleInterface* far = t->cellAt(99'998, 1);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->text(QAccessible::Name), "Last99999");
    EXPECT_TRUE(far->state().offscreen);
    EXPECT_EQ(t->cellAt(99'998, 1), far); // asked again: the same object
    const QAccessible::Id id = QAccessible::uniqueId(far);
    for (int r = 0; r < 5000; ++r)
        (void)t->cellAt(r, 0);
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr); // the cache started over
    EXPECT_EQ(h.Current(), 1);                                // reading moved no cursor
}
