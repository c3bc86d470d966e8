// The check-box grid as assistive technology sees it through Qt's
// accessibility framework: the table, its cells and boxes, their actions,
// and the events the grid sends.
#include "EventLog.h"
#include "MainWindowHarness.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>

#include <climits>
#include <optional>

using namespace Vcl;

namespace {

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

// Records whose values are all null and held nowhere, so that a table of
// any shape costs nothing.
class TBlankDataSet : public TDataSet {
public:
    TBlankDataSet(TComponent* AOwner, int Records, int Fields) : TDataSet(AOwner), FRecords(Records), FFields(Fields)
    {
        Open();
    }
    ~TBlankDataSet() override
    {
        MarkDestroying();
        Close();
    }

protected:
    std::vector<TFieldDef> InternalOpen() override
    {
        std::vector<TFieldDef> defs;
        for (int i = 0; i < FFields; ++i)
            defs.push_back({"F" + std::to_string(i), ftInteger, 0});
        return defs;
    }
    void InternalClose() override {}
    int InternalRecordCount() const override { return FRecords; }
    TBookmark InternalBookmark(int Index) const override { return TBookmark(std::uint64_t(Index) + 1); }
    int InternalBookmarkIndex(TBookmark Value) const override
    {
        return Value.Raw() >= 1 && Value.Raw() <= std::uint64_t(FRecords) ? int(Value.Raw() - 1) : -1;
    }
    void InternalDelete(int) override { throw EDatabaseError("blank records stay"); }
    void InternalAppend(std::span<const TFieldValue>) override { throw EDatabaseError("blank records stay"); }
    TFieldData InternalFieldData(int, int) const override { return {}; }

private:
    int FRecords, FFields;
};

// A check-box grid over blank records, and its accessible table.
struct TBlankGrid {
    TComponent Owner{nullptr};
    TDataSource* Source = new TDataSource(&Owner);
    Ticksheet::TTicksheet* Grid = new Ticksheet::TTicksheet(&Owner);
    QAccessibleInterface* Table;

    TBlankGrid(int Records, int Fields)
    {
        Source->SetDataSet(new TBlankDataSet(&Owner, Records, Fields));
        Grid->SetDataSource(Source);
        Table = QAccessible::queryAccessibleInterface(Grid->Widget());
    }
};

// The demo's window, active, with the accessibility events sent from then
// on logged; skipped where no accessibility bridge is active.
class AccessibleEvents : public testing::Test {
protected:
    void SetUp() override
    {
        m.Window.Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m.Window.Widget()));
        log.emplace();
        if (!EventLog::Available())
            GTEST_SKIP() << "no accessibility bridge is active: run under tools/a11y_tests.sh";
    }

    TMainWindow m;
    std::optional<EventLog> log;
};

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
    EXPECT_EQ(table->text(QAccessible::Name), "Employees"); // the form's word for it, not the component's name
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
    EXPECT_EQ(HeaderBox(m)->text(QAccessible::Description), "0 of 42 ticked");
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

INSTANTIATE_TEST_SUITE_P(
    States, AccessibleHeaderBox,
    testing::Values(HeaderCase{"None", {}, false, false, "0 of 42 ticked"},
                    HeaderCase{"One", {11}, false, false, "1 of 42 ticked"},
                    HeaderCase{"Three", {2, 11, 45}, false, true, "3 of 42 ticked, partially checked"},
                    HeaderCase{"All",
                               {2,   4,   5,   8,   9,   11,  12,  14,  15,  20,  24,  28,  29,  34,
                                36,  37,  44,  45,  46,  52,  61,  65,  71,  72,  83,  85,  94,  105,
                                107, 109, 110, 113, 114, 118, 121, 127, 134, 136, 138, 141, 144, 145},
                               true,
                               false,
                               "42 of 42 ticked"}),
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
    EXPECT_EQ(HeaderBox(m)->text(QAccessible::Description), "1 of 42 ticked");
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

TEST_F(AccessibleEvents, MovesAndDeletionsAreSent)
{
    Key(m.W(), Qt::Key_Down);
    QApplication::processEvents(); // a gesture's news is told once it is over
    ASSERT_EQ(log->Count(QAccessible::Focus), 1);
    EXPECT_EQ(log->Count(QAccessible::ActiveDescendantChanged), 1);
    const int child = std::find_if(log->Events.begin(), log->Events.end(), [](const auto& E) {
                          return E.Type == QAccessible::Focus;
                      })->Child;
    EXPECT_EQ(child, Table(m)->indexOfChild(Table(m)->focusChild()));
    EXPECT_EQ(Table(m)->child(child)->text(QAccessible::Name), "4"); // EmpNo of the second record
    EXPECT_TRUE(Table(m)->child(child)->state().focused);

    log->Events.clear();
    AnswerBoxes([&] { Key(m.W(), Qt::Key_Delete, Qt::ControlModifier); });
    EXPECT_EQ(m.DataSet->RecordCount(), 41);
    EXPECT_EQ(log->Count(QAccessible::TableModelChanged), 1);
    EXPECT_EQ(Table(m)->tableInterface()->rowCount(), 41);
}

// A screen reader reads a row's cells and, after the focused one, its
// description: the row's tick is heard with the row.
TEST(Accessibility, ADataCellSaysWhetherItsRowIsTicked)
{
    TMainWindow m;
    QAccessibleTableInterface* t = Table(m)->tableInterface();
    m.Select({11}, 11);
    EXPECT_EQ(t->cellAt(m.Index(11), 2)->text(QAccessible::Description), "ticked");
    EXPECT_EQ(t->cellAt(m.Index(12), 0)->text(QAccessible::Description), "not ticked");
    EXPECT_EQ(RowBox(m, 11)->text(QAccessible::Description), ""); // its state says it
}

// What each gesture did, in the words of the grid's notification, and
// where the focus went, in the order a screen reader hears them.
TEST_F(AccessibleEvents, EachGestureIsToldOnceItIsOver)
{
    struct Step {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        std::vector<QString> Heard;
        int Focused; // EmpNo of the record whose cell got the focus, 0 for none
    };
    const std::vector<Step> steps = {
        {Qt::Key_Down, {}, {}, 4},
        {Qt::Key_Space, {}, {"ticked, 1 of 42 ticked"}, 0},
        {Qt::Key_Down, Qt::ShiftModifier, {"2 of 42 ticked"}, 5},
        {Qt::Key_Down, Qt::ShiftModifier, {"3 of 42 ticked"}, 8},
        {Qt::Key_Up, Qt::ShiftModifier, {"row 4 not ticked, 2 of 42 ticked"}, 5},
        {Qt::Key_A, Qt::ControlModifier, {"42 of 42 ticked"}, 2}, // the cursor goes to the first record
        {Qt::Key_Space, {}, {"not ticked, 41 of 42 ticked"}, 0},
        {Qt::Key_Escape, {}, {"all unticked"}, 0},
        {Qt::Key_Escape, {}, {}, 0}, // nothing changed
    };
    QAccessibleInterface* notice = nullptr;
    for (const Step& step : steps) {
        log->Events.clear();
        Key(m.W(), step.Key, step.Modifiers);
        EXPECT_TRUE(log->Notifications().empty()) << "before the gesture is over";
        QApplication::processEvents();
        EXPECT_EQ(log->Notifications(), step.Heard) << step.Key;
        const auto focus = std::find_if(log->Events.begin(), log->Events.end(),
                                        [](const auto& E) { return E.Type == QAccessible::Focus; });
        ASSERT_EQ(focus != log->Events.end(), step.Focused != 0) << step.Key;
        if (step.Focused) {
            EXPECT_EQ(focus->Child, Table(m)->indexOfChild(Table(m)->focusChild()));
            EXPECT_EQ(m.Current(), step.Focused);
        }
        for (const auto& e : log->Events)
            if (e.Type == QAccessible::ObjectShow)
                notice = e.Source;
    }
    // The notification is on a status bar of the grid's own, which a
    // screen reader speaks as its text alone.
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(notice->parent(), nullptr);
    EXPECT_EQ(notice->parent()->role(), QAccessible::StatusBar);
    EXPECT_EQ(notice->parent()->parent(), Table(m));
}

// The focus arriving at the grid goes on to its current cell, which a
// screen reader then reads; a description read before and changed since
// is sent, so that a client that keeps descriptions reads the new one.
TEST_F(AccessibleEvents, TheFocusGoesOnToTheCurrentCellAndChangedDescriptionsAreSent)
{
    m.Window.Button1->SetFocus();
    QApplication::processEvents();
    log->Events.clear();
    m.Grid->SetFocus();
    QApplication::processEvents();
    QAccessibleInterface* current = Table(m)->focusChild();
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(std::any_of(log->Events.begin(), log->Events.end(), [&](const auto& E) {
        return E.Type == QAccessible::Focus && E.Child == Table(m)->indexOfChild(current);
    }));

    QAccessibleInterface* other = Table(m)->tableInterface()->cellAt(m.Index(11), 1);
    for (QAccessibleInterface* read : {current, HeaderBox(m), other})
        (void)read->text(QAccessible::Description);
    log->Events.clear();
    m.Select({11}, 2); // the current record stays, EmpNo 11 is ticked
    QApplication::processEvents();
    std::vector<QAccessibleInterface*> sent;
    for (const auto& e : log->Events)
        if (e.Type == QAccessible::DescriptionChanged)
            sent.push_back(e.Source);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_TRUE(std::count(sent.begin(), sent.end(), HeaderBox(m))) << "the count";
    EXPECT_TRUE(std::count(sent.begin(), sent.end(), other)) << "its row's tick";
    EXPECT_EQ(HeaderBox(m)->text(QAccessible::Description), "1 of 42 ticked");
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
    // A full cache keeps every cell until the call that filled it is over:
    // the header cell made while answering must not take the asking cell with it.
    const QList<QAccessibleInterface*> headers = far->tableCellInterface()->columnHeaderCells();
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers[0]->text(QAccessible::Name), "LastName");
    EXPECT_EQ(far->text(QAccessible::Name), "Last99999");
    EXPECT_EQ(QAccessible::accessibleInterface(id), far);
    QApplication::processEvents();
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr); // then the cache started over
    EXPECT_EQ(h.Current(), 1);                                // reading moved no cursor
}

// Qt counts children in an int: a table of more cells answers for the
// cells an int reaches, and every cell still as a table cell.
TEST(Accessibility, ATableOfMoreCellsThanAnIntCountsStillAnswers)
{
    TBlankGrid blank(800'000'000, 3); // (800,000,000 + 1) * (3 + 1) cells
    QAccessibleTableInterface* t = blank.Table->tableInterface();
    EXPECT_EQ(t->rowCount(), 800'000'000);
    EXPECT_EQ(blank.Table->childCount(), INT_MAX);
    QAccessibleInterface* child = blank.Table->child(INT_MAX - 1);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->tableCellInterface()->rowIndex(), (INT_MAX - 1) / 4 - 1);
    EXPECT_EQ(blank.Table->indexOfChild(child), INT_MAX - 1);
    QAccessibleInterface* last = t->cellAt(799'999'999, 2);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->tableCellInterface()->rowIndex(), 799'999'999);
    EXPECT_EQ(blank.Table->indexOfChild(last), -1); // past an int's range
}

// Without fields the grid shows one empty column; its cells are no row's box.
TEST(Accessibility, AGridWithoutFieldsKeepsItsRowBoxesApart)
{
    TBlankGrid blank(3, 0);
    QAccessibleInterface* box = blank.Table->child(2); // (1 + 1) * (0 + 1) + 0: the second record's box
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(QAccessible::Name), "Row 2");
    QAccessibleInterface* focus = blank.Table->focusChild(); // on the first record
    EXPECT_NE(focus, box);
    EXPECT_EQ(blank.Table->child(2), box);
    EXPECT_EQ(box->text(QAccessible::Name), "Row 2");
}

// What assistive technology asks runs as a gesture: an error goes to the
// default handler, which shows it, and never into the bridge.
TEST(Accessibility, ErrorsOfRequestedChangesGoToTheDefaultHandler)
{
    TMainWindow m;
    m.Grid->SetOnSelectionChange([](TObject*) { throw EInvalidOperation("The handler failed"); });
    QAccessibleTableInterface* t = Table(m)->tableInterface();
    const int row = m.Index(11);
    const auto boxes = AnswerBoxes([&] {
        EXPECT_NO_THROW(EXPECT_TRUE(t->selectRow(row)));
        EXPECT_NO_THROW(EXPECT_TRUE(t->unselectRow(row)));
        EXPECT_NO_THROW(Toggle(HeaderBox(m)));
    });
    ASSERT_EQ(boxes.size(), 3u);
    for (const TShownBox& box : boxes)
        EXPECT_EQ(box.Text, "The handler failed.");
    EXPECT_EQ(m.Selected().size(), 42u); // each change was made before its news failed
}

// A read that fails (here a bookmark) is reported the same way and answers
// as a cell with nothing to tell.
TEST(Accessibility, ErrorsOfReadsGoToTheDefaultHandler)
{
    TFaultyDataSet* faulty = nullptr;
    TGridHarness<Ticksheet::TTicksheet> h(GeneratedEmployees(5), DemoOptions, 0,
                                          [&](TComponent* Owner) { return faulty = new TFaultyDataSet(Owner); });
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(h.W());
    QAccessibleInterface* box = table->child(2 * 7); // the second record's box
    QAccessibleInterface* cell = table->tableInterface()->cellAt(1, 1);
    const auto reads = std::vector<std::function<void()>>{
        [&] { EXPECT_FALSE(box->state().checked); },
        [&] { EXPECT_FALSE(cell->tableCellInterface()->isSelected()); },
        [&] { EXPECT_FALSE(table->tableInterface()->isRowSelected(1)); },
        [&] { EXPECT_TRUE(table->tableInterface()->selectedRows().isEmpty()); },
    };
    for (const auto& read : reads) {
        faulty->Arm(TFaultyDataSet::fBookmark, 1);
        const auto boxes = AnswerBoxes([&] { EXPECT_NO_THROW(read()); });
        faulty->Arm(TFaultyDataSet::fNone, 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Text, "Injected fault on call 1.");
    }
}
