// Editing cells in place by real input: the grid's own editor over the
// demo's kind of dataset, the item delegate's over a model in CheckGrid,
// and the dataset's Edit, SetAsString, Post and Cancel underneath.
#include "CheckGrid.h"
#include "GridHarness.h"
#include "ModelDataSet.h"
#include "Ticksheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>

using namespace Vcl;
using Ticksheet::CheckGrid;
using Ticksheet::TTicksheet;

namespace {

// Where the keys typed into the open editor go.
QWidget* Typing(const TCustomDBGrid& Grid)
{
    // Keys go to the editor's focus proxy when it has one, since that inner widget holds the text.
    QWidget* editor = Grid.InplaceEditor();
    return editor && editor->focusProxy() ? editor->focusProxy() : editor;
}

// Collects the messages of what reaches the event exception handler.
struct TErrors {
    std::vector<std::string> Messages;
    // The default initializer installs the collector and keeps the handler it replaced, so
    // messages are gathered only while this object lives.
    std::function<void(const std::exception&)> Previous =
        SetEventExceptionHandler([this](const std::exception& E) { Messages.push_back(E.what()); });
    ~TErrors() { SetEventExceptionHandler(Previous); }
};

// Restores the default locale after a test that sets another.
struct TLocale {
    // Saved is constructed before this body runs, and a default QLocale is the current default
    // locale, so it holds the locale in force before the switch.
    explicit TLocale(const QLocale& L) { QLocale::setDefault(L); }
    ~TLocale() { QLocale::setDefault(Saved); }
    QLocale Saved;
};

using H = TGridHarness<TTicksheet>;
// Grid column numbers count the check column as 0, so field index is column minus 1: LastName is
// field 1.
constexpr int LastNameCol = 2, HireDateCol = 5, SalaryCol = 6;

// A gesture that opens the editor on a data cell of the record with EmpNo
// 2, and whether the editor holds the value's text (else the key typed).
struct OpenCase {
    const char* Name;
    std::function<void(H&, int Col)> Open;
    bool KeepsValue;
};

// Typing opens the editor with the key itself, an unshifted X giving "x", in place of the value.
const std::vector<OpenCase> OpenCases = {
    {"F2",
     [](H& h, int Col) {
         Click(h.W(), h.At(2, Col));
         Key(h.W(), Qt::Key_F2);
     },
     true},
    {"DoubleClick", [](H& h, int Col) { DoubleClick(h.W(), h.At(2, Col)); }, true},
    {"Typing",
     [](H& h, int Col) {
         Click(h.W(), h.At(2, Col));
         QTest::keyClick(h.W(), Qt::Key_X, Qt::NoModifier);
     },
     false},
};

class GridEditing : public testing::TestWithParam<OpenCase> {};

} // namespace

TEST_P(GridEditing, OpensOnTheCellAndReturnPostsTextNumbersAndDatesThroughTheDataset)
{
    // A German locale takes a decimal comma, so "1234,5" below is read as 1234.5.
    const TLocale german(QLocale(QLocale::German, QLocale::Germany));
    H h(CommittedSampleData(), DemoOptions | dgEditing);
    TField& last = *h.DataSet->FieldByName("LastName");
    TField& salary = *h.DataSet->FieldByName("Salary");
    TField& hired = *h.DataSet->FieldByName("HireDate");
    // The comma operator moves to EmpNo 2 first, then reads LastName there.
    const std::string before = (h.GoTo(2), last.AsString());

    // Each field's new text replaces what the gesture left in the editor.
    const struct {
        int Col;
        const char* Text;
    } edits[] = {{LastNameCol, "Zwicky"}, {SalaryCol, "1234,5"}, {HireDateCol, "2024-03-05"}};
    for (const auto& e : edits) {
        GetParam().Open(h, e.Col);
        ASSERT_TRUE(h.Grid->EditorMode()) << e.Col;
        auto* line = qobject_cast<QLineEdit*>(Typing(*h.Grid));
        ASSERT_NE(line, nullptr);
        // The fields compared below are read from the record with EmpNo 2.
        h.GoTo(2);
        EXPECT_EQ(line->text().toStdString(),
                  GetParam().KeepsValue ? h.DataSet->Fields(e.Col - 1)->DisplayText() : std::string("x"));
        // Selecting everything lets the typed text replace either the value or the typed "x".
        line->selectAll();
        QTest::keyClicks(line, e.Text);
        QTest::keyClick(line, Qt::Key_Return);
        // Return closes the editor and posts, so the dataset is back in browse before the next
        // column opens.
        EXPECT_FALSE(h.Grid->EditorMode());
        EXPECT_EQ(h.DataSet->State(), dsBrowse);
    }
    h.GoTo(2);
    EXPECT_NE(before, "Zwicky");
    EXPECT_EQ(last.AsString(), "Zwicky");
    EXPECT_EQ(salary.AsFloat(), 1234.5);
    // The date goes through the packet form to ISO text, so the check does not depend on the
    // German display format.
    EXPECT_EQ(PacketTimeToIso(DateTimeToPacket(hired.AsDateTime())), "2024-03-05");
    EXPECT_EQ(h.Current(), 2); // the cursor stayed
}

INSTANTIATE_TEST_SUITE_P(Gestures, GridEditing, testing::ValuesIn(OpenCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Typing "Q" opens the editor on the cell, and Escape drops it. Typing "N" then reopens it on the
// same cell, and Tab posts "Nouveau" and opens FirstName with its value.
TEST(GridEditor, EscapeDropsTheValueAndTabPostsAndEditsTheNextCell)
{
    H h(CommittedSampleData(), DemoOptions | dgEditing);
    h.GoTo(2);
    const std::string last = h.DataSet->FieldByName("LastName")->AsString();
    Click(h.W(), h.At(2, LastNameCol));
    QTest::keyClicks(h.W(), "Q");
    QTest::keyClick(Typing(*h.Grid), Qt::Key_Escape);
    EXPECT_FALSE(h.Grid->EditorMode());
    EXPECT_EQ(h.DataSet->FieldByName("LastName")->AsString(), last);

    QTest::keyClicks(h.W(), "N");
    QTest::keyClicks(Typing(*h.Grid), "ouveau");
    QTest::keyClick(Typing(*h.Grid), Qt::Key_Tab);
    EXPECT_EQ(h.DataSet->FieldByName("LastName")->AsString(), "Nouveau");
    ASSERT_TRUE(h.Grid->EditorMode());
    EXPECT_EQ(h.Grid->Col(), LastNameCol + 1);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Typing(*h.Grid))->text().toStdString(),
              h.DataSet->FieldByName("FirstName")->AsString());
    EXPECT_EQ(QApplication::focusWidget(), Typing(*h.Grid));
    QTest::keyClick(Typing(*h.Grid), Qt::Key_Escape);
    // Once the editor closes, focus returns to the grid widget.
    EXPECT_EQ(QApplication::focusWidget(), h.W()); // back to the grid, whose keys work again
}

// "t" opens the editor, "en" completes "ten", and Return is refused. Exactly one message reaches
// the handler, the editor stays open with the record unchanged, and Escape then closes it.
TEST(GridEditor, ARefusedValueIsShownAndLeavesTheRecordAndTheEditorAsTheyWere)
{
    H h(CommittedSampleData(), DemoOptions | dgEditing);
    h.GoTo(2);
    const double salary = h.DataSet->FieldByName("Salary")->AsFloat();
    const TErrors errors;
    Click(h.W(), h.At(2, SalaryCol));
    QTest::keyClicks(h.W(), "t");
    QTest::keyClicks(Typing(*h.Grid), "en");
    QTest::keyClick(Typing(*h.Grid), Qt::Key_Return);
    ASSERT_EQ(errors.Messages.size(), 1u);
    EXPECT_EQ(errors.Messages[0], "'ten' is not a number for field 'Salary'");
    EXPECT_TRUE(h.Grid->EditorMode());
    EXPECT_EQ(h.DataSet->State(), dsBrowse);
    EXPECT_EQ(h.DataSet->FieldByName("Salary")->AsFloat(), salary);

    // A string longer than its field holds.
    QTest::keyClick(Typing(*h.Grid), Qt::Key_Escape);
    Click(h.W(), h.At(2, LastNameCol));
    QTest::keyClicks(h.W(), "w");
    // One "w" to open plus 20 more makes 21 characters, one more than LastName holds.
    QTest::keyClicks(Typing(*h.Grid), std::string(20, 'w').c_str());
    QTest::keyClick(Typing(*h.Grid), Qt::Key_Return);
    ASSERT_EQ(errors.Messages.size(), 2u);
    EXPECT_EQ(errors.Messages[1], "ClientDataSet1: Field 'LastName' holds at most 20 characters, not 21");
}

TEST(GridEditor, WithoutDgEditingOrOnAReadOnlyDatasetNoGestureOpensIt)
{
    for (const bool readOnly : {false, true}) {
        // Without readOnly the options lack dgEditing; with it, dgEditing is on but the dataset is
        // read-only, so each condition is checked on its own.
        H h(CommittedSampleData(), readOnly ? DemoOptions | dgEditing : DemoOptions);
        h.DataSet->SetReadOnly(readOnly);
        for (const OpenCase& c : OpenCases) {
            c.Open(h, LastNameCol);
            EXPECT_FALSE(h.Grid->EditorMode()) << c.Name << readOnly;
        }
        // Space still ticks the current row, with editing on too.
        Key(h.W(), Qt::Key_Space);
        EXPECT_FALSE(h.Grid->EditorMode());
        EXPECT_EQ(h.Selected(), std::vector<int>{});
    }
}

TEST(DataSetEditing, PostRewritesTheRecordAndDropsTheSourceTextOfTheValuesChanged)
{
    // Price is a decimal field with scale 2, and Name a wide string of at most 40 characters.
    TClientDataSet ds(nullptr);
    ds.FieldDefs().Add("Name", ftWideString, 40);
    ds.FieldDefs().Add("Count", ftInteger);
    ds.FieldDefs().Add("Price", ftFMTBcd, 2);
    ds.CreateDataSet();
    ds.AppendRecord({std::string("Apple"), 3, std::string("1.50")});
    ds.AppendRecord({std::string("Brioche"), Null, std::string("2")});
    ds.First();
    EXPECT_THROW(ds.FieldByName("Name")->SetAsString("x"), EDatabaseError); // not editing
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("Ümlaut, longer than before");
    // An empty string makes the integer field null.
    ds.FieldByName("Count")->SetAsString("");
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Ümlaut, longer than before"); // read while editing
    // Three decimals exceed the scale of 2, so the value is refused and Price keeps "1.50".
    EXPECT_THROW(ds.FieldByName("Price")->SetAsString("1.234"), EConvertError);
    ds.Post();
    EXPECT_EQ(ds.State(), dsBrowse);
    // Two appends and the one posted edit make the count of 3.
    EXPECT_EQ(ds.ChangeCount(), 3);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Ümlaut, longer than before");
    EXPECT_TRUE(ds.FieldByName("Count")->IsNull());
    EXPECT_EQ(ds.FieldByName("Price")->AsString(), "1.50");
    // The first record's Name grew, so the following record's bytes had to move.
    ds.Next(); // the record after it, whose bytes moved
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Brioche");
    ds.Edit();
    ds.FieldByName("Count")->SetAsString("+7");
    // Cancel drops the buffered "+7", and Count stays null.
    ds.Cancel();
    EXPECT_TRUE(ds.FieldByName("Count")->IsNull());
}

TEST(DataSetEditing, AModelThatRefusesAValueRaisesAndKeepsItsData)
{
    QStandardItemModel model(2, 2);
    model.setHorizontalHeaderLabels({"Name", "Count"});
    for (int r = 0; r < 2; ++r) {
        model.setItem(r, 0, new QStandardItem(QString("Item %1").arg(r)));
        model.setItem(r, 1, new QStandardItem);
        model.item(r, 1)->setData(r + 10, Qt::DisplayRole);
    }
    // Row 1's Name is not editable, so its post below must fail.
    model.item(1, 0)->setEditable(false);
    Ticksheet::TModelDataSet ds(nullptr);
    ds.SetModel(&model);
    ds.Open();
    ds.Edit();
    ds.FieldByName("Count")->SetAsString("42");
    ds.FieldByName("Name")->SetAsString("First");
    ds.Post();
    EXPECT_EQ(model.item(0, 0)->text(), "First");
    EXPECT_EQ(model.item(0, 1)->data(Qt::DisplayRole), QVariant(42));
    ds.Next();
    ds.Edit();
    ds.FieldByName("Count")->SetAsString("43");
    ds.FieldByName("Name")->SetAsString("Second");
    // The model refuses Name. Count, though valid and set first, is 11 again afterwards.
    EXPECT_THROW(ds.Post(), EDatabaseError);
    EXPECT_EQ(model.item(1, 0)->text(), "Item 1");
    EXPECT_EQ(model.item(1, 1)->data(Qt::DisplayRole), QVariant(11)); // put back
}

namespace {

// A grid over 5 rows of "No" and "Name", shown.
struct TModelGrid {
    // Model is declared before Grid, so it is built first and destroyed after the grid that shows
    // it.
    std::unique_ptr<QStandardItemModel> Model = Numbers(5);
    CheckGrid Grid;
    TModelGrid()
    {
        Grid.setModel(Model.get());
        Grid.resize(400, 300);
        Grid.show();
        // Waiting for the window to be exposed lets the simulated clicks land on drawn cells.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Grid));
    }
    QWidget* W() const { return Grid.ticksheet()->Widget(); }
    // The +1s step past the check column and the title row.
    QPoint At(int Row, int Column) const { return CellCenter(*Grid.ticksheet(), Column + 1, Row + 1); }
};

// Upper-cases what it writes: the grid's editors are the delegate's.
class TUpperDelegate : public QStyledItemDelegate {
public:
    void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override
    {
        // This assumes a line edit, so this delegate is used only on the Name text cell.
        Model->setData(Index, qobject_cast<QLineEdit*>(Editor)->text().toUpper());
    }
};

} // namespace

TEST(CheckGridEditing, TheDelegatesEditorWritesTheModelOnReturnAndNotOnEscape)
{
    TModelGrid g;
    // Row 1 is the second row, so its Name is "Item 2".
    DoubleClick(g.W(), g.At(1, 1));
    ASSERT_NE(qobject_cast<QLineEdit*>(Typing(*g.Grid.ticksheet())), nullptr);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Typing(*g.Grid.ticksheet()))->text(), "Item 2");
    QTest::keyClicks(Typing(*g.Grid.ticksheet()), " and more");
    QTest::keyClick(Typing(*g.Grid.ticksheet()), Qt::Key_Return);
    EXPECT_EQ(g.Model->item(1, 1)->text(), "Item 2 and more");

    // An integer's editor is the delegate's spin box; typing replaces the value.
    Click(g.W(), g.At(2, 0));
    QTest::keyClick(g.W(), Qt::Key_7);
    ASSERT_NE(qobject_cast<QSpinBox*>(g.Grid.ticksheet()->InplaceEditor()), nullptr);
    QTest::keyClick(Typing(*g.Grid.ticksheet()), Qt::Key_Tab);
    EXPECT_EQ(g.Model->item(2, 0)->data(Qt::DisplayRole), QVariant(7));
    ASSERT_TRUE(g.Grid.ticksheet()->EditorMode()); // on Name now
    QTest::keyClicks(Typing(*g.Grid.ticksheet()), "dropped");
    QTest::keyClick(Typing(*g.Grid.ticksheet()), Qt::Key_Escape);
    EXPECT_EQ(g.Model->item(2, 1)->text(), "Item 3");

    TUpperDelegate upper;
    // Once set, the grid builds its editors and writes its values through this delegate.
    g.Grid.setItemDelegate(&upper);
    EXPECT_EQ(g.Grid.itemDelegate(), &upper);
    Click(g.W(), g.At(0, 1));
    QTest::keyClick(g.W(), Qt::Key_F2);
    qobject_cast<QLineEdit*>(Typing(*g.Grid.ticksheet()))->selectAll();
    QTest::keyClicks(Typing(*g.Grid.ticksheet()), "shout");
    QTest::keyClick(Typing(*g.Grid.ticksheet()), Qt::Key_Return);
    EXPECT_EQ(g.Model->item(0, 1)->text(), "SHOUT");
}

TEST(CheckGridEditing, EditTriggersAndTheModelsFlagsDecideWhatOpensAnEditor)
{
    TModelGrid g;
    EXPECT_EQ(g.Grid.editTriggers(),
              QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // A non-editable item opens no editor, even with DoubleClicked among the triggers.
    g.Model->item(3, 1)->setEditable(false);
    DoubleClick(g.W(), g.At(3, 1));
    EXPECT_FALSE(g.Grid.ticksheet()->EditorMode());

    const struct {
        QAbstractItemView::EditTriggers Triggers;
        bool DoubleClickOpens, F2Opens, TypingOpens;
    } cases[] = {
        {QAbstractItemView::NoEditTriggers, false, false, false},
        {QAbstractItemView::DoubleClicked, true, false, false},
        {QAbstractItemView::EditKeyPressed, false, true, false},
        {QAbstractItemView::AnyKeyPressed, false, false, true},
    };
    for (const auto& c : cases) {
        g.Grid.setEditTriggers(c.Triggers);
        // Each gesture starts from a click on row 0's Name, and the editor is hidden after it, so
        // every probe begins with no editor open.
        const auto opened = [&](const std::function<void()>& Gesture) {
            Click(g.W(), g.At(0, 1));
            Gesture();
            const bool open = g.Grid.ticksheet()->EditorMode();
            g.Grid.ticksheet()->HideEditor(false);
            return open;
        };
        EXPECT_EQ(opened([&] { DoubleClick(g.W(), g.At(0, 1)); }), c.DoubleClickOpens) << int(c.Triggers);
        EXPECT_EQ(opened([&] { QTest::keyClick(g.W(), Qt::Key_F2); }), c.F2Opens) << int(c.Triggers);
        EXPECT_EQ(opened([&] { QTest::keyClick(g.W(), Qt::Key_A); }), c.TypingOpens) << int(c.Triggers);
    }
    // None of the probes changed the text, so hiding the editor with false wrote nothing back.
    EXPECT_EQ(g.Model->item(0, 1)->text(), "Item 1");
}
