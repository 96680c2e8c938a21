#include "ui/qt/qt_browse.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace qtc::ui {

namespace {

QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A record marked deleted is drawn in this grey and struck through.
const QColor kDeletedText(128, 128, 128);

// The most rows the view is given at once. The view keeps per-row state for every row of its
// model, so a table of millions of records is shown through a window of this many records that
// moves as the user scrolls; the time to open and the memory used do not grow with the table.
constexpr std::int64_t kWindowRows = 100'000;

// Rows are the records base()+1 .. base()+rowCount() of the source: a window onto the table.
// Only the cells Qt asks for (the visible ones) are read. The record count is read at
// construction and at every reload, so the view's idea of the rows only changes between resets.
class BrowseModel : public QAbstractTableModel {
  public:
    BrowseModel(const ControlDefinition& definition, Toolkit& toolkit, QTableView* view)
        : QAbstractTableModel(view),
          columns_(definition.columns),
          source_(definition.source),
          readOnly_(definition.readOnly),
          toolkit_(toolkit),
          view_(view) {
        records_ = countRecords();
        rows_ = windowRows();
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }

    // Records in the table, records before the window.
    std::int64_t records() const { return records_; }
    std::int64_t base() const { return base_; }
    // The record number of a row of the window.
    std::int64_t recordOf(int row) const { return base_ + row + 1; }
    // The row of a record in the window, or -1 when it lies outside.
    int rowOf(std::int64_t record) const {
        const std::int64_t row = record - base_ - 1;
        return row >= 0 && row < rows_ ? static_cast<int>(row) : -1;
    }
    // The first window start that keeps the window inside the table.
    std::int64_t lastBase() const { return std::max<std::int64_t>(0, records_ - kWindowRows); }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!source_ || !index.isValid()) return {};
        const std::int64_t record = recordOf(index.row());
        switch (role) {
            case Qt::DisplayRole:
                return qs(source_->cell(record, index.column()));
            case Qt::EditRole:
                return qs(source_->editText(record, index.column()));
            case Qt::ToolTipRole:
                return cutText(record, index.column());
            case Qt::FontRole:
                if (source_->isDeleted(record)) {
                    QFont font = view_->font();
                    font.setStrikeOut(true);
                    return font;
                }
                return {};
            case Qt::ForegroundRole:
                if (source_->isDeleted(record)) return kDeletedText;
                return {};
            default:
                return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= static_cast<int>(columns_.size()))
            return {};
        return qs(columns_[static_cast<std::size_t>(section)].header);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        if (readOnly_ || readOnly()) return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!source_ || !index.isValid() || role != Qt::EditRole) return false;
        const std::string text = value.toString().toStdString();
        const std::string refusal = source_->setCell(recordOf(index.row()), index.column(), text);
        if (!refusal.empty()) {
            // Shown once the editor has closed: a modal box inside the commit would take the
            // editor's focus and make it commit a second time.
            Toolkit* toolkit = &toolkit_;
            QTimer::singleShot(0, view_, [toolkit, refusal] { toolkit->showWarning(refusal); });
            return false;
        }
        emit dataChanged(this->index(index.row(), 0),
                         this->index(index.row(), columnCount({}) - 1));
        afterStored(index.row(), index.column());
        return true;
    }

    // The source's follow-up of a stored cell runs once the editor has closed (it may ask),
    // then the row is drawn again.
    void afterStored(int row, int column) {
        QPointer<BrowseModel> self(this);
        std::shared_ptr<BrowseSource> source = source_;
        QTimer::singleShot(0, view_, [self, source, row, column] {
            source->cellStored(row + 1, column);
            if (self) self->rowChanged(row);
        });
    }

    bool isDeleted(int row) const { return source_ && source_->isDeleted(row + 1); }
    bool readOnly() const { return source_ && source_->readOnly(); }

    void restoreDeleted(int row) {
        if (!source_) return;
        source_->restoreDeleted(row + 1);
        rowChanged(row);
    }

    void rowChanged(int row) {
        if (row < rows_) emit dataChanged(index(row, 0), index(row, columnCount({}) - 1));
    }

    void markDeleted(int row) {
        if (!source_) return;
        source_->markDeleted(recordOf(row));
        emit dataChanged(index(row, 0), index(row, columnCount({}) - 1));
    }

    bool countChanged() const { return countRecords() != records_; }

    // Shows the window starting after record `base` (clamped to the table), rereading the
    // record count when `recount`.
    void moveWindow(std::int64_t base, bool recount) {
        beginResetModel();
        if (recount) records_ = countRecords();
        base_ = std::clamp<std::int64_t>(base, 0, lastBase());
        rows_ = windowRows();
        endResetModel();
    }

  private:
    std::int64_t countRecords() const {
        if (!source_) return 0;
        const std::int64_t n = source_->rowCount();
        return std::clamp<std::int64_t>(n, 0, INT_MAX);
    }
    int windowRows() const { return static_cast<int>(std::min(kWindowRows, records_ - base_)); }

    // The cell's whole text when the column is too narrow to show it, else nothing.
    QVariant cutText(std::int64_t record, int column) const {
        const QString text = qs(source_->cell(record, column));
        const int margin =
            view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1;
        const int room = view_->columnWidth(column) - 2 * margin;
        if (QFontMetrics(view_->font()).horizontalAdvance(text) <= room) return {};
        return text;
    }

    std::vector<BrowseColumn> columns_;
    std::shared_ptr<BrowseSource> source_;
    bool readOnly_ = false;
    Toolkit& toolkit_;
    QTableView* view_;
    std::int64_t records_ = 0;
    std::int64_t base_ = 0;
    int rows_ = 0;
};

// The view: grid lines, row selection, editing by double-click, Enter editing the selected
// row's fields one per press from the first column on, and Delete asking before it marks.
//
// The view's own vertical scroll bar moves within the window of records; the bar the user sees
// is another one laid over it that spans the whole table. When the visible rows come near an
// end of the window that is not an end of the table, the window moves to centre them again.
// The current record is kept by record number, so it survives the window moving away and
// back: a key pressed while it lies outside the window first brings it back into view.
class BrowseView : public QTableView {
  public:
    BrowseView(const ControlDefinition& definition, QWidget* parent, Toolkit& toolkit)
        : QTableView(parent), toolkit_(toolkit), readOnly_(definition.readOnly) {
        model_ = new BrowseModel(definition, toolkit, this);
        // Fixed row heights set before the model: the header then never sizes rows one by one
        // for a large table, and the view never measures rows it does not show.
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        fitRowHeight();
        setModel(model_);
        setShowGrid(true);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(readOnly_
                            ? QAbstractItemView::NoEditTriggers
                            : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
        setWordWrap(false);
        setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        verticalHeader()->hide();
        horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        horizontalHeader()->setHighlightSections(false);
        for (const BrowseColumn& column : definition.columns) widths_.push_back(column.width);
        fitColumns();

        tableBar_ = new QScrollBar(Qt::Vertical, this);
        tableBar_->setObjectName(QStringLiteral("tableScrollBar"));
        connect(tableBar_, &QScrollBar::valueChanged, this, [this](int top) {
            if (!syncing_) showFrom(top);
        });
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this](int) { windowScrolled(); });
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
                [this](int, int) { syncTableBar(); });
        selectFirstRow();
    }

    // Rereads the record count; keeps the first visible record and the current record and
    // column where they still exist.
    void reload() {
        const std::int64_t top = topRecord();
        const int column = std::max(0, currentIndex().column());
        commitEditor();
        moveWindow(model_->base(), true);
        if (model_->records() == 0) {
            current_ = 0;
            return;
        }
        const std::int64_t current =
            current_ > 0 ? std::min(current_, model_->records()) : std::int64_t{1};
        showFrom(top);
        setCurrentRecord(current, column);
    }

    // Shows what other commands changed meanwhile: rows appended or removed, cells rewritten.
    void refreshIfChanged() {
        if (state() == QAbstractItemView::EditingState) return;
        if (model_->countChanged()) {
            reload();
        } else {
            viewport()->update();
        }
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (state() != QAbstractItemView::EditingState) {
            bringCurrentIntoWindow();
            const bool ctrl = event->modifiers() == Qt::ControlModifier;
            if (ctrl && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
                const bool end = event->key() == Qt::Key_End;
                const std::int64_t record = end ? model_->records() : 1;
                if (record >= 1) {
                    showFrom(end ? tableBar_->maximum() : 0);
                    setCurrentRecord(record, std::max(0, currentIndex().column()));
                }
                return;
            }
            const QModelIndex current = currentIndex();
            if (readOnly_) {
                QTableView::keyPressEvent(event);
                return;
            }
            if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
                if (current.isValid() && !model_->readOnly()) deleteOrRestore(current.row());
                return;
            }
            if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                current.isValid() && !model_->readOnly()) {
                const QModelIndex target = model_->index(current.row(), enterColumn_);
                enterColumn_ = (enterColumn_ + 1) % std::max(1, model_->columnCount({}));
                setCurrentIndex(target);
                edit(target);
                return;
            }
        }
        QTableView::keyPressEvent(event);
    }

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        if (current.isValid()) {
            const std::int64_t record = model_->recordOf(current.row());
            if (record != current_) enterColumn_ = 0;
            current_ = record;
        }
        QTableView::currentChanged(current, previous);
    }

    // Rows as high as the font needs: the toolkit sets the control's font after creation.
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::FontChange) fitRowHeight();
        QTableView::changeEvent(e);
    }

    // Coming back to the window shows records other commands appended, removed or changed.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::WindowActivate) refreshIfChanged();
        return QTableView::event(e);
    }

    // The table's bar covers the view's own, wherever the layout has put that one.
    void updateGeometries() override {
        QTableView::updateGeometries();
        if (tableBar_ == nullptr) return;
        syncTableBar();
        QWidget* slot = verticalScrollBar()->parentWidget();
        const QRect place =
            slot != nullptr && slot != this ? slot->geometry() : verticalScrollBar()->geometry();
        tableBar_->setGeometry(place);
        tableBar_->raise();
        tableBar_->setVisible(verticalScrollBar()->isVisibleTo(this));
    }

    void resizeEvent(QResizeEvent* e) override {
        QTableView::resizeEvent(e);
        fitColumns();
    }

    // Grows with its window beyond the size the window was defined with (the toolkit keeps it
    // in the window's property kDefinedSizeProperty; else the size it was first shown at): the
    // browser by the whole growth, the controls below it moved down by the growth in height.
    void showEvent(QShowEvent* e) override {
        QTableView::showEvent(e);
        QWidget* window = parentWidget();
        if (window == nullptr || !placed_.isEmpty()) return;
        placed_ = geometry();
        shownSize_ = window->size();
        for (QWidget* sibling : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (sibling != this && sibling->y() >= placed_.bottom())
                below_.push_back({sibling, sibling->pos()});
        }
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == parentWidget() && e->type() == QEvent::Resize) followWindow();
        return QTableView::eventFilter(watched, e);
    }

  private:
    // Delete marks a row after asking; on a row already marked it offers to restore it.
    void deleteOrRestore(int row) {
        if (model_->isDeleted(row)) {
            if (toolkit_.askYesNo("This record is marked deleted.\nRestore it?", "Restore Record"))
                model_->restoreDeleted(row);
            return;
        }
        if (toolkit_.askYesNo("Are you sure ?", "Delete Record")) model_->markDeleted(row);
    }

    void followWindow() {
        const QSize now = parentWidget()->size();
        const QVariant defined = parentWidget()->property(kDefinedSizeProperty);
        if (defined.canConvert<QSize>() && defined.toSize().isValid())
            shownSize_ = defined.toSize();
        const int dx = std::max(0, now.width() - shownSize_.width());
        const int dy = std::max(0, now.height() - shownSize_.height());
        setGeometry(placed_.adjusted(0, 0, dx, dy));
        for (const auto& [widget, at] : below_) {
            if (widget) widget->move(at.x(), at.y() + dy);
        }
    }

    // Columns keep their defined widths while the browser has its defined size; when it grows
    // with its window, each widens in proportion to its defined width by the growth.
    void fitColumns() {
        int defined = 0;
        for (int w : widths_) defined += w;
        if (defined <= 0) return;
        const int growth = placed_.isEmpty() ? 0 : std::max(0, width() - placed_.width());
        int left = defined + growth;
        int rest = defined;
        for (std::size_t c = 0; c < widths_.size(); ++c) {
            // The last column takes what rounding left over.
            const int w =
                c + 1 == widths_.size()
                    ? left
                    : static_cast<int>(static_cast<std::int64_t>(widths_[c]) * left / rest);
            setColumnWidth(static_cast<int>(c), w);
            left -= w;
            rest -= widths_[c];
        }
    }

    // Setting the same height again would still walk every row of the window.
    void fitRowHeight() {
        const int height = fontMetrics().height() + 6;
        if (verticalHeader()->defaultSectionSize() != height) {
            verticalHeader()->setDefaultSectionSize(height);
        }
    }

    void selectFirstRow() {
        if (model_->rowCount({}) > 0) setCurrentIndex(model_->index(0, 0));
    }

    // Index (from 0) of the first visible record of the table.
    std::int64_t topRecord() const { return model_->base() + verticalScrollBar()->value(); }

    // The table's bar: one step per record, over the whole table.
    void syncTableBar() {
        const QScrollBar* inner = verticalScrollBar();
        const std::int64_t beyond = model_->records() - model_->base() - model_->rowCount({});
        const QScopedValueRollback<bool> quiet(syncing_, true);
        tableBar_->setRange(0, static_cast<int>(std::min<std::int64_t>(
                                   INT_MAX, model_->base() + inner->maximum() + beyond)));
        tableBar_->setPageStep(inner->pageStep());
        tableBar_->setSingleStep(inner->singleStep());
        tableBar_->setValue(static_cast<int>(topRecord()));
    }

    // Rows kept between the visible rows and a movable end of the window.
    int margin() const { return std::max(1, model_->rowCount({}) / 4); }

    bool windowMustMove(std::int64_t top) const {
        const std::int64_t rel = top - model_->base();
        const int last = verticalScrollBar()->maximum();
        if (rel < 0 || rel > last) return true;
        if (rel < margin() && model_->base() > 0) return true;
        return rel > last - margin() && model_->base() < model_->lastBase();
    }

    // Shows the table from record index `top` (from 0), moving the window when it must.
    void showFrom(std::int64_t top) {
        top = std::clamp<std::int64_t>(top, 0, tableBar_->maximum());
        if (windowMustMove(top)) {
            const std::int64_t page = verticalScrollBar()->pageStep();
            moveWindow(top + page / 2 - kWindowRows / 2, false);
        }
        {
            const QScopedValueRollback<bool> quiet(syncing_, true);
            verticalScrollBar()->setValue(static_cast<int>(top - model_->base()));
        }
        syncTableBar();
    }

    // The view scrolled itself (wheel, keys, a row brought into view).
    void windowScrolled() {
        if (syncing_) return;
        const std::int64_t top = topRecord();
        if (windowMustMove(top) && state() != QAbstractItemView::EditingState) {
            showFrom(top);
        } else {
            syncTableBar();
        }
    }

    // Moves the window, keeping the current record current when it is in the new window.
    void moveWindow(std::int64_t base, bool recount) {
        commitEditor();
        const int column = std::max(0, currentIndex().column());
        const std::int64_t current = current_;
        {
            const QScopedValueRollback<bool> quiet(syncing_, true);
            model_->moveWindow(base, recount);
            executeDelayedItemsLayout();
        }
        if (current > 0 && model_->rowOf(current) >= 0) {
            selectionModel()->setCurrentIndex(
                model_->index(model_->rowOf(current), column),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        current_ = current;
        syncTableBar();
    }

    void setCurrentRecord(std::int64_t record, int column) {
        const int row = model_->rowOf(record);
        if (row < 0) return;
        setCurrentIndex(model_->index(row, column));
        scrollTo(currentIndex());
    }

    // A key acts on the current record: when scrolling left it outside the window, the window
    // comes back to it first.
    void bringCurrentIntoWindow() {
        if (current_ <= 0 || current_ > model_->records() || model_->rowOf(current_) >= 0) return;
        const std::int64_t page = verticalScrollBar()->pageStep();
        const std::int64_t record = current_;
        showFrom(record - 1 - page / 2);
        setCurrentRecord(record, 0);
    }

    // An open editor's text is stored before the rows under it change.
    void commitEditor() {
        if (state() != QAbstractItemView::EditingState) return;
        if (QWidget* editor = indexWidget(currentIndex())) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }

    Toolkit& toolkit_;
    bool readOnly_ = false;
    BrowseModel* model_ = nullptr;
    QScrollBar* tableBar_ = nullptr;
    std::vector<int> widths_;
    QRect placed_;                                             // geometry when first shown
    QSize shownSize_;                                          // the window's size then
    std::vector<std::pair<QPointer<QWidget>, QPoint>> below_;  // controls below, where they were
    std::int64_t current_ = 0;  // the current record's number; 0: none
    int enterColumn_ = 0;
    bool syncing_ = false;
};

}  // namespace

QWidget* createBrowseWidget(const ControlDefinition& definition, QWidget* parent,
                            Toolkit& toolkit) {
    return new BrowseView(definition, parent, toolkit);
}

void refreshBrowseWidget(QWidget* browse) {
    if (auto* view = dynamic_cast<BrowseView*>(browse)) view->reload();
}

void refreshBrowseWidgetIfChanged(QWidget* browse) {
    if (auto* view = dynamic_cast<BrowseView*>(browse)) view->refreshIfChanged();
}

}  // namespace qtc::ui
