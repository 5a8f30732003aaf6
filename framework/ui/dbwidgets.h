#pragma once
// Controls bound to one field of a dataset through a DataSource. They show the
// current row, follow the cursor and the state (read-only while the dataset is
// closed), and write what the user changed into the field.
#include "datasetmodel.h"
#include "datasource.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <functional>

class QButtonGroup;

namespace kolva::ui {

// The binding every control shares: data source, field name, refresh on change,
// and a hook so a post first takes what the control holds.
class FieldLink : public QObject
{
    Q_OBJECT
public:
    explicit FieldLink(std::function<void()> refresh, std::function<void()> updateRecord = {});
    ~FieldLink() override;

    void setDataSource(data::DataSource* ds);
    data::DataSource* dataSource() const { return m_source; }
    void setFieldName(const QString& name);
    const QString& fieldName() const { return m_fieldName; }

    data::Dataset* dataset() const;
    bool isLive() const { return m_source && m_source->isLive(); }
    // The bound field of the current row; invalid when not live or unknown.
    data::Field field() const;
    bool canModify() const { return field().isValid(); }

private:
    void rebind();
    void unhook();

    QPointer<data::DataSource> m_source;
    QPointer<data::Dataset> m_bound;
    QString m_fieldName;
    std::function<void()> m_refresh, m_updateRecord;
    QList<QMetaObject::Connection> m_connections;
    int m_hook = 0;
};

// Makes a line edit refuse, with a message, a paste it cannot hold whole: QLineEdit would
// keep what fits of it and drop the rest without a word. A typed character that does not
// fit whole (an emoji needs two places) is dropped as the keys past the limit are.
void refuseTruncatingPaste(QLineEdit* edit);
// The message of a refused paste.
QString mensagemColagemLonga(qsizetype colado, qsizetype cabe);

class DbEdit : public QLineEdit
{
    Q_OBJECT
public:
    enum class CharCase { Normal, Upper, Lower };

    explicit DbEdit(QWidget* parent = nullptr);

    void setDataSource(data::DataSource* ds) { m_link.setDataSource(ds); }
    data::DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataField(const QString& name) { m_link.setFieldName(name); }
    QString dataField() const { return m_link.fieldName(); }
    data::Field field() const { return m_link.field(); }

    void setCharCase(CharCase c);
    CharCase charCase() const { return m_charCase; }
    // Hides QLineEdit's: the control is also read-only while the dataset is closed.
    void setReadOnly(bool on);
    bool isReadOnly() const { return m_readOnly; }
    // Hides QLineEdit's: the field's own length (char(n), varchar(n)) limits it too.
    void setMaxLength(int length);

    // Runs after the text was written when the control loses the focus. A throw
    // (Abort after a message) keeps the focus here. Detach it (std::exchange) to
    // write the text without running it.
    std::function<void(QWidget* sender)> onExit;

    // Writes the typed text into the field when the user changed it. Throws when it
    // does not convert.
    void updateRecord();
    // Shows the field's value again, dropping what was typed.
    void refresh();

protected:
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    virtual QString textFromField(const data::Field& f) const;
    virtual QVariant valueFromText(const QString& text) const { return text; }

private:
    void applyMaxLength(const data::Field& f);

    FieldLink m_link;
    CharCase m_charCase = CharCase::Normal;
    bool m_readOnly = false;
    bool m_inExit = false;
    int m_maxLength = 0; // set by the window; 0: only the field's
};

// A date typed as dd/mm/yyyy; empty means null.
class DbDateEdit : public DbEdit
{
    Q_OBJECT
public:
    explicit DbDateEdit(QWidget* parent = nullptr);
    QDate date() const;

protected:
    QString textFromField(const data::Field& f) const override;
    QVariant valueFromText(const QString& text) const override;
};

class DbText : public QLabel
{
    Q_OBJECT
public:
    explicit DbText(QWidget* parent = nullptr);
    void setDataSource(data::DataSource* ds) { m_link.setDataSource(ds); }
    void setDataField(const QString& name) { m_link.setFieldName(name); }
    QString dataField() const { return m_link.fieldName(); }
    void setDisplayFormat(const QString& f)
    {
        m_format = f;
        refresh();
    }
    void refresh();

private:
    FieldLink m_link;
    QString m_format;
};

class DbCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit DbCheckBox(QWidget* parent = nullptr);
    void setDataSource(data::DataSource* ds) { m_link.setDataSource(ds); }
    void setDataField(const QString& name) { m_link.setFieldName(name); }
    QString dataField() const { return m_link.fieldName(); }
    void setValues(const QVariant& checked, const QVariant& unchecked);
    void setReadOnly(bool on)
    {
        m_readOnly = on;
        refresh();
    }
    void refresh();

private:
    FieldLink m_link;
    QVariant m_checked = 1, m_unchecked = 0;
    bool m_readOnly = false;
};

class DbRadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    explicit DbRadioGroup(QWidget* parent = nullptr);
    void setDataSource(data::DataSource* ds) { m_link.setDataSource(ds); }
    void setDataField(const QString& name) { m_link.setFieldName(name); }
    QString dataField() const { return m_link.fieldName(); }
    // One button per caption; values[i] is what item i writes.
    void setItems(const QStringList& captions, const QVariantList& values);
    int itemIndex() const;
    void setItemIndex(int i); // as a click: writes the value
    QAbstractButton* button(int i) const;
    void setReadOnly(bool on)
    {
        m_readOnly = on;
        refresh();
    }
    void refresh();

private:
    FieldLink m_link;
    QButtonGroup* m_group;
    QVariantList m_values;
    bool m_readOnly = false;
};

class DbMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit DbMemo(QWidget* parent = nullptr);
    void setDataSource(data::DataSource* ds) { m_link.setDataSource(ds); }
    void setDataField(const QString& name) { m_link.setFieldName(name); }
    QString dataField() const { return m_link.fieldName(); }
    void setReadOnly(bool on);
    bool isReadOnly() const { return m_readOnly; }
    // The field's length (char(n), varchar(n)): what is typed or pasted past it is
    // dropped. -1 when unbounded.
    int maxLength() const { return m_maxLength; }
    void updateRecord();
    void refresh();

protected:
    void focusOutEvent(QFocusEvent* e) override;

private:
    void dropExcess();

    FieldLink m_link;
    bool m_readOnly = false;
    int m_maxLength = -1;
    bool m_trimming = false;
};

// Local sorting by column click and filters by column text, over a DatasetModel.
class DatasetFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // Rows whose shown text in column contains text, ignoring case; empty text drops it.
    void setColumnFilter(int column, const QString& text);
    QString columnFilter(int column) const { return m_filters.value(column); }
    bool hasFilters() const { return !m_filters.isEmpty(); }
    void clearFilters();
    void setSourceModel(QAbstractItemModel* model) override;
    // A filtered column's title: bold, coloured, a funnel, the filter in its tooltip.
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

signals:
    void filtersChanged();

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;
    // Qt's comparison of the sort role's values, on the model's kept sort keys.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QMap<int, QString> m_filters;
    QPointer<DatasetModel> m_datasetModel;
    mutable QIcon m_funnel;
};

class DbGrid : public QTableView
{
    Q_OBJECT
public:
    explicit DbGrid(QWidget* parent = nullptr);

    void setDataSource(data::DataSource* ds);
    data::DataSource* dataSource() const { return m_source; }
    DatasetModel* datasetModel() const { return m_model; }
    DatasetFilterProxy* proxy() const { return m_proxy; }
    void setColumns(const QList<DatasetModel::Column>& columns) { m_model->setColumns(columns); }
    void setReadOnly(bool on) { m_model->setReadOnly(on); }
    // Sorting by a click on a column title, in memory; the dataset keeps its order.
    void setLocalSort(bool on);
    void setColumnFilter(int column, const QString& text) { m_proxy->setColumnFilter(column, text); }
    QString columnFilter(int column) const { return m_proxy->columnFilter(column); }
    void clearFilters() { m_proxy->clearFilters(); }
    // The header's context menu offers "Filtrar esta coluna..." (a prompt with the
    // column's current filter) and "Limpar filtros". Off by default.
    void setColumnFilterMenu(bool on);
    bool hasColumnFilterMenu() const { return m_filterMenu; }
    // The dataset position shown at a view row.
    int datasetRow(int viewRow) const;

    // Column widths from the content: each column as wide as its title and the text of
    // the first rows, the spare width shared by the text columns in proportion to their
    // text, narrowed back towards setMinimumTextChars when the width is short. A width
    // the user drags is kept for the window, grid and field while the module is
    // loaded. On by default; off leaves the widths to the window.
    void setColumnFit(bool on);
    bool hasColumnFit() const { return m_fit; }
    // A text column is not narrowed below this many average characters (or its text).
    void setMinimumTextChars(int chars);
    // The width the visible columns want before spare width is shared: what it takes to
    // show every title and text without narrowing.
    int naturalColumnsWidth();
    // Measures the columns again and shares the width; opens, filters and column
    // changes call it.
    void fitColumns();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ColumnNeed
    {
        bool measured = false;
        int natural = 0; // title and text up to a long text's cap
        int floor = 0;   // narrowest it gets when the width is short
        int weight = 0;  // its claim on spare width (text columns)
    };
    void showFilterMenu(const QPoint& pos);
    void askFilter(int column);
    int lastVisibleColumn() const;
    QString widthKey(int column) const;
    void measureColumns();
    void shareWidth();

    QPointer<data::DataSource> m_source;
    DatasetModel* m_model;
    DatasetFilterProxy* m_proxy;
    bool m_filterMenu = false;
    bool m_fit = true;
    int m_minTextChars = 15;
    QList<ColumnNeed> m_needs;
    int m_fittedWidth = -1;
    bool m_fitting = false;
    bool m_headerPressed = false;
    bool m_refitQueued = false;
    bool m_rowsRefitQueued = false;
    QList<int> m_dragged;
};

} // namespace kolva::ui
