// The settings kit as real widgets on the offscreen platform: rows reload themselves,
// cells configure and select as their models say, badges are drawn to size on the
// accent colour, option lists report taps and move the checkmark only when told.

#include <App/SettingsKit/SettingsFooters.h>
#include <App/SettingsKit/SettingsKit.h>
#include <App/SettingsKit/SettingsOptions.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QScrollBar>

#include <memory>
#include <Testing/ApplicationMain.h>

using namespace app;

namespace {

// A one-section table over a list of row models.
class KitSource final : public SettingsTableDataSource {
public:
    // The table pulls rows through the methods below, so a changed list reaches it only on a
    // reload; the tests fill this before KitTable::show().
    std::vector<std::shared_ptr<TableViewDisplayable>> rows;
    int numberOfSections() const override { return 1; }
    int numberOfRows(int) const override { return int(rows.size()); }
    QWidget *cellForRow(SettingsTableView &t, IndexPath ip) override { return rows[std::size_t(ip.row)]->cell(t, ip); }
    void didSelectRow(SettingsTableView &t, IndexPath ip) override
    {
        // The cell is taken from the table, not from the model, because selection acts on the
        // widget. A cell of a type that cannot be selected gives null here and the tap is dropped.
        if (auto *s = dynamic_cast<TableViewSelectable *>(t.cellForRow(ip)))
            s->didSelect();
    }
};

// Couples a table to its source for one test. The table keeps a raw pointer to the source, so the
// source is declared first: members are destroyed in reverse order and the table goes before what
// it reads. The table sits in a unique_ptr so that a test can destroy it early while the source
// and its rows live on.
struct KitTable {
    KitSource source;
    std::unique_ptr<SettingsTableView> table = std::make_unique<SettingsTableView>();
    KitTable()
    {
        table->resize(390, 600);
        table->setDataSource(&source);
    }
    // Call it after filling source.rows. The reload comes before the show, so the table already
    // has its rows when it first appears.
    void show()
    {
        table->reloadData();
        table->show();
    }
};

// Builds a row with fixed styling where only the title and the closure vary. Left out, the closure
// is an empty std::function, which stands for a row with nothing to run.
std::shared_ptr<SettingsDisclosureCellModel> disclosure(QString title, std::function<void()> f = {})
{
    return std::make_shared<SettingsDisclosureCellModel>(title, TableCellStyle::value1, QColor(Qt::white),
                                                         QStringLiteral("d"), std::nullopt, std::nullopt,
                                                         TableCellAccessoryType::disclosureIndicator, std::move(f));
}

// Section titles are written as they read ("Viewfinder Settings", "HELP & SUPPORT") and
// shown the way grouped settings lists show them, in capitals: the header draws what
// a label of the capitalised text draws.
TEST(SettingsKit, SectionHeadersShowTheirTitlesInCapitals)
{
    // One section with no rows is enough to get a header, and the null cell has no row to stand
    // for.
    struct TitledSource final : SettingsTableDataSource {
        int numberOfSections() const override { return 1; }
        int numberOfRows(int) const override { return 0; }
        QWidget *cellForRow(SettingsTableView &, IndexPath) override { return nullptr; }
        std::optional<QString> titleForHeader(int) const override { return QStringLiteral("Viewfinder Settings"); }
    } source;
    SettingsTableView table;
    table.resize(390, 300);
    table.setDataSource(&source);
    table.reloadData();
    table.show();
    QLabel *header = table.headerLabel(0);
    ASSERT_NE(header, nullptr);
    // The label's text stays as written, so the capitals have to come from how it is drawn; the
    // pixel comparison below checks that half.
    EXPECT_EQ(header->text(), "Viewfinder Settings");
    QLabel capitals(QStringLiteral("VIEWFINDER SETTINGS"));
    // The reference label takes its capitals from its text alone. With the header's capitalization
    // setting left in the font, it would no longer be an independent picture of capital letters.
    QFont plain = header->font();
    plain.setCapitalization(QFont::MixedCase);
    capitals.setFont(plain);
    const QImage shown = header->grab().toImage();
    QPalette palette = header->palette();
    // Pixel (0, 0) is taken as background, which lets the reference label fill itself with the
    // colour the header is seen on.
    palette.setColor(QPalette::Window, shown.pixelColor(0, 0));  // the list's background behind the header
    capitals.setPalette(palette);
    capitals.setAutoFillBackground(true);
    // Margins and size must match too, or the same letters would land on other pixels and the
    // images would differ.
    capitals.setContentsMargins(header->contentsMargins());
    capitals.resize(header->size());
    // Comparing two QImages also compares their formats, so both are brought to one format first.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32),
              capitals.grab().toImage().convertToFormat(QImage::Format_ARGB32));
}

TEST(SettingsKit, DetailTextReloadsOnlyAShownRowAndAlwaysWhenShown)
{
    KitTable t;
    auto row = disclosure(QStringLiteral("Grid"));
    // The row is in the source from here on, but no cell has been made for it, which is why the
    // next setter call must leave the reload count at 0.
    t.source.rows = {row};
    row->setDetailText(QStringLiteral("Thirds"));  // never shown: stored, nothing reloaded
    EXPECT_EQ(row->detailText(), QStringLiteral("Thirds"));
    EXPECT_EQ(t.table->rowReloadCount(), 0);
    t.show();
    auto *cell = dynamic_cast<SettingsDisclosureCell *>(t.table->cellForRow({0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->detailTextLabel()->text(), QStringLiteral("Thirds"));
    // The count goes from 0 to 1 although the text is equal: the setter does not compare values,
    // it only needs the row to be shown.
    row->setDetailText(QStringLiteral("Thirds"));  // same value: still reloads
    EXPECT_EQ(t.table->rowReloadCount(), 1);
    EXPECT_EQ(t.table->lastRowAnimation(), RowAnimation::automatic);
    row->setDetailText(QStringLiteral("Square"));
    EXPECT_EQ(t.table->rowReloadCount(), 2);
    // The reused cell keeps its place and shows the new text.
    EXPECT_EQ(t.table->cellForRow({0, 0}), cell);
    EXPECT_EQ(cell->detailTextLabel()->text(), QStringLiteral("Square"));
    // The model is still held by `row` and by the source, so it outlives the table it was shown in
    // and must cope with that.
    t.table.reset();  // the table goes: the text is stored, nothing breaks
    row->setDetailText(QStringLiteral("None"));
    EXPECT_EQ(row->detailText(), QStringLiteral("None"));
}

TEST(SettingsKit, ReuseIdentifiersAndSelectionStyles)
{
    // One row model with the reuse identifier and the selection style it must start with, before a
    // table has seen it.
    struct Case {
        std::shared_ptr<SettingsCellModel> model;
        QString identifier;
        TableCellSelectionStyle selection;
    };
    // The identifiers join the cell style and the kind of row, as in "value1" and
    // "disclosureCell". The two plain rows differ in their closure: without one the row does not
    // highlight, with one it does. The toggle and ellipsis rows stay at none, the latter even with
    // both closures given.
    const std::vector<Case> cases = {
        {disclosure(QStringLiteral("a")), QStringLiteral("value1_disclosureCell"), TableCellSelectionStyle::defaultStyle},
        {std::make_shared<SettingsPlainCellModel>(QStringLiteral("p"), TableCellStyle::subtitle, std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt, std::function<void()>{}),
         QStringLiteral("subtitle_plainCell"), TableCellSelectionStyle::none},
        {std::make_shared<SettingsPlainCellModel>(QStringLiteral("p"), TableCellStyle::defaultStyle, std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt, [] {}),
         QStringLiteral("default_plainCell"), TableCellSelectionStyle::defaultStyle},
        {std::make_shared<SettingsToggleCellModel>(QStringLiteral("t"), TableCellStyle::value1, std::nullopt, std::nullopt,
                                                   false, std::function<void(bool)>{}),
         QStringLiteral("value1_toggleCell"), TableCellSelectionStyle::none},
        {std::make_shared<SettingsEllipsisCellModel>(QStringLiteral("e"), TableCellStyle::value2, std::nullopt,
                                                     std::nullopt, std::nullopt, std::nullopt, [] {}, [] {}),
         QStringLiteral("value2_ellipsisCell"), TableCellSelectionStyle::none},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.model->reuseIdentifier(), c.identifier);
        // The identifier is streamed into the message because the loop would otherwise not tell
        // which case failed.
        EXPECT_EQ(c.model->selectionStyle, c.selection) << c.identifier.toStdString();
    }
}

TEST(SettingsKit, SelectingRowsCallsTheirClosuresAndTogglesFlipTheSwitch)
{
    KitTable t;
    // Both records are captured by reference in the closures below; the vector keeps the order of
    // the reports as well as their values.
    int selected = 0;
    std::vector<bool> toggled;
    auto plain = std::make_shared<SettingsPlainCellModel>(QStringLiteral("Plain"), TableCellStyle::defaultStyle,
                                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                          std::function<void()>{});
    auto row = disclosure(QStringLiteral("Open"), [&] { ++selected; });
    // Starts off, so the first flip has to report true and the second false.
    auto toggle = std::make_shared<SettingsToggleCellModel>(QStringLiteral("Switch"), TableCellStyle::value1,
                                                            std::nullopt, std::nullopt, false,
                                                            [&](bool on) { toggled.push_back(on); });
    // Starts on and has no closure, so one selection must leave it off with nobody to tell.
    auto bare = std::make_shared<SettingsToggleCellModel>(QStringLiteral("Bare"), TableCellStyle::value1, std::nullopt,
                                                          std::nullopt, true, std::function<void(bool)>{});
    t.source.rows = {plain, row, toggle, bare};
    t.show();
    t.table->selectRow({0, 0});  // no closure: only deselected
    auto *plainCell = dynamic_cast<SettingsPlainCell *>(t.table->cellForRow({0, 0}));
    ASSERT_NE(plainCell, nullptr);
    EXPECT_FALSE(plainCell->isHighlighted());
    // A click on the row's title selects it.
    auto *rowCell = dynamic_cast<SettingsDisclosureCell *>(t.table->cellForRow({0, 1}));
    ASSERT_NE(rowCell, nullptr);
    // The click lands on a child label of the cell, not on the cell itself, so this also checks
    // that the label does not swallow it.
    QTest::mouseClick(rowCell->textLabel(), Qt::LeftButton);
    EXPECT_EQ(selected, 1);
    EXPECT_FALSE(rowCell->isHighlighted());
    // Selecting the toggle row flips its switch and acts as a tap on it.
    t.table->selectRow({0, 2});
    // Exactly one entry: the flip made by selecting the row is reported once, with the new state.
    EXPECT_EQ(toggled, std::vector<bool>{true});
    EXPECT_TRUE(toggle->toggleIsOn);
    // A click on the switch itself.
    auto *toggleCell = dynamic_cast<SettingsToggleCell *>(t.table->cellForRow({0, 2}));
    ASSERT_NE(toggleCell, nullptr);
    QTest::mouseClick(toggleCell->toggle(), Qt::LeftButton);
    // One new entry, not two. Had the click on the switch also selected its row, the switch would
    // have flipped back and a third value would be here.
    EXPECT_EQ(toggled, (std::vector<bool>{true, false}));
    EXPECT_FALSE(toggle->toggleIsOn);
    // Without a closure the switch and the model still follow.
    t.table->selectRow({0, 3});
    EXPECT_FALSE(bare->toggleIsOn);
}

// The badge's pixels: the accent colour where the image is not, black where it is.
// The toggle's switch: on, its track is the accent; off, the track's edge
// is the translucent white outline, lighter than the track inside it.
TEST(SettingsKit, TheSwitchIsTheAccentWhenOnAndOutlinedWhenOff)
{
    // The outline is translucent, so its visible colour depends on what lies behind it. A black
    // host fixes that colour for the comparisons.
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette black = host.palette();
    black.setColor(QPalette::Window, Qt::black);
    host.setPalette(black);
    auto *toggle = new ThemeableSwitch(&host);
    // The switch sits at the host's origin and the host takes its size, so a point in the switch
    // is the same point in the grabbed image.
    host.resize(toggle->size());
    // Grabs anew on each call, so every reading shows the switch as it is then.
    const auto at = [&](QPoint p) { return host.grab().toImage().pixelColor(p); };
    // Both points are at half the width: one on the topmost pixel row, where the outline runs, the
    // other three pixels down, in the track.
    const QPoint edge(toggle->width() / 2, 0), inside(toggle->width() / 2, 3);
    toggle->setOn(true);
    EXPECT_EQ(at(inside).rgb(), toggle->onColor().rgb());
    // Read before the switch goes off, as the last check needs the edge's colour from the on
    // state.
    const QColor onEdge = at(edge);
    toggle->setOn(false);
    const QColor outline = at(edge), track = at(inside);
    // Lightness runs from 0 to 255; the margin of 30 keeps a faint difference from passing as an
    // outline.
    EXPECT_GT(outline.lightness(), track.lightness() + 30) << "the outline is there";
    EXPECT_NEAR(outline.red(), outline.blue(), 12) << "a grey, not a tint";
    EXPECT_NE(outline.rgb(), onEdge.rgb());
}

TEST(SettingsKit, BadgeDrawsTheIconScaledIntoTwentyPointsOnTheAccent)
{
    QPixmap wide(40, 10);
    wide.fill(Qt::red);  // an opaque 40 × 10 icon: drawn 20 × 5 in the middle
    const QColor accent(199, 215, 24);
    const QImage badge = SettingsCellWithImage::makeBadge(wide, accent).toImage();
    ASSERT_EQ(badge.size(), QSize(28, 28));
    struct Probe {
        int x, y;
        bool icon;
    };
    // The 40 × 10 icon is halved to 20 × 5 and centred in 28 × 28. Across, it starts at (28 - 20)
    // / 2 = 4 and ends before 24, so 5 and 22 are icon while 3 and 24 are accent. Down, it starts
    // near (28 - 5) / 2 = 11.5, so rows 10 and 17 are clear of it whichever way the half pixel
    // rounds.
    for (const Probe p : {Probe{14, 14, true}, Probe{5, 14, true}, Probe{22, 14, true}, Probe{3, 14, false},
                          Probe{24, 14, false}, Probe{14, 10, false}, Probe{14, 17, false}, Probe{0, 0, false}}) {
        const QColor c = badge.pixelColor(p.x, p.y);
        // The source pixmap is red, yet black is expected: the icon gives its shape and not its
        // colour.
        if (p.icon)
            EXPECT_EQ(c, QColor(Qt::black)) << p.x << "," << p.y;
        else
            EXPECT_EQ(c, accent) << p.x << "," << p.y;
    }
}

TEST(SettingsKit, BadgesFollowTheThemePlainIconsDoNot)
{
    // The theme manager is shared by the whole process, so the test sets the theme it starts from
    // and puts green back at its end.
    AppThemeManager::shared().setColorThemeValue(ColorTheme::green());
    KitTable t;
    QPixmap icon(20, 20);
    icon.fill(Qt::white);
    auto badged = disclosure(QStringLiteral("Badge"));
    badged->image = icon;
    auto plain = disclosure(QStringLiteral("Plain"));
    plain->image = icon;
    plain->addImageBackground = false;
    auto empty = disclosure(QStringLiteral("Empty"));
    t.source.rows = {badged, plain, empty};
    t.show();
    // Looks the cell up on each call, so the checks after the theme change read the cell the table
    // holds then.
    auto cellAt = [&](int r) { return dynamic_cast<SettingsCellWithImage *>(t.table->cellForRow({0, r})); };
    // A 20 × 20 icon in a 28 × 28 badge starts at 4, so (1, 1) shows the badge's ground. For the
    // plain icon further down, the same point is the icon itself and stays white.
    EXPECT_EQ(cellAt(0)->shownImage().toImage().pixelColor(1, 1), qColor(ColorTheme::green().accentColor));
    EXPECT_EQ(cellAt(0)->imageCornerRadius(), 5);
    EXPECT_EQ(cellAt(1)->imageCornerRadius(), 0);
    EXPECT_TRUE(cellAt(2)->shownImage().isNull());  // no image: an empty, rounded image view
    EXPECT_EQ(cellAt(2)->imageCornerRadius(), 5);
    AppThemeManager::shared().setColorThemeValue(ColorTheme::orange());
    EXPECT_EQ(cellAt(0)->shownImage().toImage().pixelColor(1, 1), qColor(ColorTheme::orange().accentColor));
    EXPECT_EQ(cellAt(1)->shownImage().toImage().pixelColor(1, 1), QColor(Qt::white));
    AppThemeManager::shared().setColorThemeValue(ColorTheme::green());
}

// Notes what the list reports and does nothing else; in particular it does not move the checkmark,
// which lets the test see that the list does not either.
class RecordingOptionsDelegate final : public SettingsOptionsDelegate {
public:
    std::vector<std::pair<int, int>> calls;  // index, type
    void didSelectOption(const SettingsOptionCellModel &, int index, SettingsOptionsType type) override
    {
        calls.emplace_back(index, type);
    }
};

TEST(SettingsKit, OptionListReportsTapsAndMovesTheCheckOnlyWhenTold)
{
    auto delegate = std::make_shared<RecordingOptionsDelegate>();
    std::vector<SettingsOptionCellModel> options{{QStringLiteral("Off"), {}}, {QStringLiteral("Square"), {}},
                                                 {QStringLiteral("Thirds"), {}}, {QStringLiteral("Golden ratio"), {}}};
    // Matched to the options by index: only row 1 has a subtitle.
    std::vector<std::optional<QString>> subtitles{std::nullopt, QStringLiteral("text"), std::nullopt, std::nullopt};
    // The 7 is the list's type, which comes back with each report, and the 1 is the row checked at
    // the start.
    SettingsOptionsController list(options, std::nullopt, subtitles, QStringLiteral("Grid"), std::nullopt, 7, 1,
                                   delegate);
    list.resize(390, 600);
    list.show();
    // Collects all checked rows instead of the first one, so two checkmarks at once would fail the
    // comparison.
    auto checked = [&] {
        std::vector<int> rows;
        for (int r = 0; r < 4; ++r)
            if (list.optionCell(r)->isChecked())
                rows.push_back(r);
        return rows;
    };
    EXPECT_EQ(checked(), std::vector<int>{1});
    EXPECT_FALSE(list.optionCell(0)->detailTextLabel()->isVisibleTo(&list));
    EXPECT_TRUE(list.optionCell(1)->detailTextLabel()->isVisibleTo(&list));
    EXPECT_EQ(list.footerLabel()->text(), QString());  // no footer text: an empty footer
    QTest::mouseClick(list.optionCell(1)->textLabel(), Qt::LeftButton);  // the checked row still reports
    QTest::mouseClick(list.optionCell(3)->textLabel(), Qt::LeftButton);
    // Two taps give two reports in order, each pairing the row index with the type 7.
    EXPECT_EQ(delegate->calls, (std::vector<std::pair<int, int>>{{1, 7}, {3, 7}}));
    EXPECT_EQ(checked(), std::vector<int>{1});  // the list moves nothing itself
    // The owner of the list moves the check in these two steps, the stored index and then the
    // cells; OsmoDevicesViewController::zoomOptionChosen does the same.
    list.selectedIndex = 2;
    list.refreshVisibleCells(2);
    EXPECT_EQ(checked(), std::vector<int>{2});
    EXPECT_FALSE(list.optionCell(1)->detailTextLabel()->isVisibleTo(&list));  // refresh clears subtitles
    // Expiry after the reset shows that the list holds no owning reference, so whoever creates a
    // delegate has to keep it alive.
    std::weak_ptr<RecordingOptionsDelegate> weak = delegate;
    delegate.reset();
    EXPECT_TRUE(weak.expired());
    // There is no check after this call; the test passes if choosing a row without a delegate
    // returns normally.
    list.chooseRow(0);  // released delegate: nothing
}

// An option list's footer is drawn whole at the width the list ends up with (it is made
// before it is placed, at another width), and again after it is resized.
TEST(SettingsKit, AnOptionListsFooterIsDrawnWholeAtItsWidth)
{
    const QString footer = QStringLiteral(
        "Choosing RAW-only may result in low quality previews.\n\nRAW+JPG photos should be shared from the Vantor "
        "app if you want the RAW file, sharing from the photo library shares the JPG.");
    SettingsOptionsController list({{QStringLiteral("RAW"), {}}, {QStringLiteral("RAW+JPEG"), {}}}, std::nullopt,
                                   std::nullopt, QStringLiteral("RAW Format"), footer, 0, 0, {});
    list.show();
    // The second width is narrower than the first and needs more lines, the third is much wider,
    // so the footer's height has to follow the width both ways.
    for (const QSize size : {QSize(390, 844), QSize(320, 600), QSize(1024, 768)}) {
        SCOPED_TRACE(std::to_string(size.width()));
        list.resize(size);
        // Layout work posted by the resize runs here; measured earlier, the label could still have
        // its old geometry.
        QCoreApplication::processEvents();
        QLabel *label = list.footerLabel();
        const QMargins m = label->contentsMargins();
        // Measures the wrapped text in the width left between the margins. The height of 100000 is
        // only room enough not to limit the result, and the vertical margins are added back since
        // the label's height includes them.
        const int needed = label->fontMetrics()
                               .boundingRect(QRect(0, 0, label->width() - m.left() - m.right(), 100000),
                                             Qt::TextWordWrap, label->text())
                               .height() +
                           m.top() + m.bottom();
        EXPECT_GE(label->height(), needed) << "the footer is cut";
        EXPECT_TRUE(label->isVisibleTo(&list));
    }
}

TEST(SettingsKit, OptionRowWithAnImageIsAtLeastItsHeightPlusSixteen)
{
    SettingsOptionCell cell;
    QPixmap tall(44, 44);
    tall.fill(Qt::blue);
    cell.configure(QStringLiteral("a"), tall, std::nullopt, false);
    // 44 for the image plus 16 makes 60.
    EXPECT_EQ(cell.heightConstraint(), 60);
    EXPECT_GE(cell.minimumHeight(), 60);
    // The same cell is configured again without an image, as happens on reuse: the earlier
    // constraint has to be lifted, not just left unset.
    cell.configure(QStringLiteral("b"), std::nullopt, std::nullopt, false);
    EXPECT_EQ(cell.heightConstraint(), std::nullopt);
    EXPECT_LT(cell.minimumHeight(), 60);
}

TEST(SettingsKit, BannerButtonTags)
{
    // A tag is the whole string read as a 32-bit integer, sign allowed, and 0 when that fails. "4
    // 2" gives 0 and not 4, because a leading number is not enough, and "2147483648" gives 0
    // because it is one above the largest 32-bit value.
    const std::vector<std::pair<QString, int>> cases = {
        {QStringLiteral("42"), 42},   {QStringLiteral("-7"), -7},          {QStringLiteral("+5"), 5},
        {QStringLiteral("abc"), 0},   {QString(), 0},                      {QStringLiteral("99999999999999999999"), 0},
        {QStringLiteral("4 2"), 0},   {QStringLiteral("-"), 0},            {QStringLiteral("2147483648"), 0},
    };
    for (const auto &[id, tag] : cases)
        EXPECT_EQ(bannerButtonTag(id), tag) << id.toStdString();
}

TEST(SettingsKit, BannerTapCallsItsActionOnceWithTheButton)
{
    KitTable t;
    auto banner = std::make_shared<SettingsAnnouncementBannerCellModel>();
    banner->announcementID = QStringLiteral("42");
    banner->bannerViewContents.title = QStringLiteral("Title");
    std::vector<QPushButton *> taps;
    // Keeps every button passed in, so a tap delivered twice would show as two entries.
    banner->buttonTapped = [&](QPushButton *b) { taps.push_back(b); };
    t.source.rows = {banner};
    t.show();
    auto *cell = qobject_cast<SettingsAnnouncementBannerCell *>(t.table->cellForRow({0, 0}));
    ASSERT_NE(cell, nullptr);
    // The tag comes from announcementID, "42" read by bannerButtonTag.
    EXPECT_EQ(cell->button()->property("tag").toInt(), 42);
    QTest::mouseClick(cell->button(), Qt::LeftButton);
    // An ASSERT and not an EXPECT, as the next line reads the first element.
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0], cell->button());
}

TEST(SettingsKit, FooterRecoloursItsHeartOnAThemeChange)
{
    AppThemeManager::shared().setColorThemeValue(ColorTheme::green());
    SettingsFooterView footer;
    // The footer is never shown here, so the tint has to follow the theme without a paint or show
    // event.
    footer.resize(390, 68);
    EXPECT_EQ(footer.tintColor(), qColor(ColorTheme::green().accentColor));
    AppThemeManager::shared().setColorThemeValue(ColorTheme::blue());
    EXPECT_EQ(footer.tintColor(), qColor(ColorTheme::blue().accentColor));
    const QImage heart = footer.heartImageView()->pixmap().toImage();
    // Reads the middle of the drawn pixmap, so the picture itself must have been redrawn and not
    // only the stored tint. rgb() leaves alpha out of the comparison.
    EXPECT_EQ(heart.pixelColor(heart.width() / 2, heart.height() / 2).rgb(), qColor(ColorTheme::blue().accentColor).rgb());
    AppThemeManager::shared().setColorThemeValue(ColorTheme::green());
}

TEST(SettingsKit, NoteFooterStopsAtThreeLines)
{
    SettingsTableFooterView note;
    note.resize(390, 68);
    // 23 characters repeated 40 times make 920, far more than three lines hold at a width of 390.
    note.label()->setText(QString(QStringLiteral("a long note that wraps ")).repeated(40));
    const int line = QFontMetrics(note.label()->font()).lineSpacing();
    // The limit is on the label's maximum height, counted in line spacings of its own font, so it
    // holds for other fonts too.
    EXPECT_LE(note.label()->maximumHeight(), 3 * line);
}


}  // namespace

// The tests create widgets, which need a QApplication and not just a core application, so the
// program has its own main that runs them inside one.
int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
