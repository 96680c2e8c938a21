#include "ui/qt/qt_browse.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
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

// Rows are the source's records 1..rowCount(); only the cells Qt asks for (the visible ones)
// are read, so a table of any size opens at once. The row count is read at construction and
// at every reload, so that the view's idea of the rows only changes between resets.
class BrowseModel : public QAbstractTableModel {
  public:
    BrowseModel(const ControlDefinition& definition, Toolkit& toolkit, QTableView* view)
        : QAbstractTableModel(view),
          columns_(definition.columns),
          source_(definition.source),
          toolkit_(toolkit),
          view_(view) {
        rows_ = countRows();
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!source_ || !index.isValid()) return {};
        const std::int64_t record = index.row() + 1;
        switch (role) {
            case Qt::DisplayRole:
                return qs(source_->cell(record, index.column()));
            case Qt::EditRole:
                return qs(source_->editText(record, index.column()));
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
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!source_ || !index.isValid() || role != Qt::EditRole) return false;
        const std::string text = value.toString().toStdString();
        const std::string refusal = source_->setCell(index.row() + 1, index.column(), text);
        if (!refusal.empty()) {
            // Shown once the editor has closed: a modal box inside the commit would take the
            // editor's focus and make it commit a second time.
            Toolkit* toolkit = &toolkit_;
            QTimer::singleShot(0, view_, [toolkit, refusal] { toolkit->msgInfo(refusal); });
            return false;
        }
        emit dataChanged(this->index(index.row(), 0),
                         this->index(index.row(), columnCount({}) - 1));
        return true;
    }

    void markDeleted(int row) {
        if (!source_) return;
        source_->markDeleted(row + 1);
        emit dataChanged(index(row, 0), index(row, columnCount({}) - 1));
    }

    bool countChanged() const { return countRows() != rows_; }

    void reload() {
        beginResetModel();
        rows_ = countRows();
        endResetModel();
    }

  private:
    int countRows() const {
        if (!source_) return 0;
        const std::int64_t n = source_->rowCount();
        return n < 0 ? 0 : n > INT_MAX ? INT_MAX : static_cast<int>(n);
    }

    std::vector<BrowseColumn> columns_;
    std::shared_ptr<BrowseSource> source_;
    Toolkit& toolkit_;
    QTableView* view_;
    int rows_ = 0;
};

// The view: grid lines, row selection, editing by double-click, Enter editing the selected
// row's fields one per press from the first column on, and Delete asking before it marks.
class BrowseView : public QTableView {
  public:
    BrowseView(const ControlDefinition& definition, QWidget* parent, Toolkit& toolkit)
        : QTableView(parent), toolkit_(toolkit) {
        model_ = new BrowseModel(definition, toolkit, this);
        // Fixed row heights set before the model: the header then never sizes rows one by one
        // for a large table, and the view never measures rows it does not show.
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        fitRowHeight();
        setModel(model_);
        setShowGrid(true);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
        setWordWrap(false);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        verticalHeader()->hide();
        horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        horizontalHeader()->setHighlightSections(false);
        for (int c = 0; c < static_cast<int>(definition.columns.size()); ++c)
            setColumnWidth(c, definition.columns[static_cast<std::size_t>(c)].width);
        selectFirstRow();
    }

    // Keeps the selected row and column where they still exist.
    void reload() {
        const QModelIndex was = currentIndex();
        model_->reload();
        if (model_->rowCount({}) == 0) return;
        const int row = was.isValid() ? std::min(was.row(), model_->rowCount({}) - 1) : 0;
        setCurrentIndex(model_->index(row, was.isValid() ? was.column() : 0));
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (state() != QAbstractItemView::EditingState) {
            const QModelIndex current = currentIndex();
            if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
                if (current.isValid() && toolkit_.askYesNo("Are you sure ?", "Delete Record"))
                    model_->markDeleted(current.row());
                return;
            }
            if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                current.isValid()) {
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
        if (current.row() != previous.row()) enterColumn_ = 0;
        QTableView::currentChanged(current, previous);
    }

    // Rows as high as the font needs: the toolkit sets the control's font after creation.
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::FontChange) fitRowHeight();
        QTableView::changeEvent(e);
    }

    // Coming back to the window shows records other commands appended or removed meanwhile.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::WindowActivate && model_->countChanged()) reload();
        return QTableView::event(e);
    }

  private:
    // Setting the same height again would still walk every row of a large table.
    void fitRowHeight() {
        const int height = fontMetrics().height() + 6;
        if (verticalHeader()->defaultSectionSize() != height) {
            verticalHeader()->setDefaultSectionSize(height);
        }
    }

    void selectFirstRow() {
        if (model_->rowCount({}) > 0) setCurrentIndex(model_->index(0, 0));
    }

    Toolkit& toolkit_;
    BrowseModel* model_ = nullptr;
    int enterColumn_ = 0;
};

}  // namespace

QWidget* createBrowseWidget(const ControlDefinition& definition, QWidget* parent,
                            Toolkit& toolkit) {
    return new BrowseView(definition, parent, toolkit);
}

void refreshBrowseWidget(QWidget* browse) {
    if (auto* view = dynamic_cast<BrowseView*>(browse)) view->reload();
}

}  // namespace qtc::ui
