/*
 * Gives assistive technology roles, names, states and actions for the client's widgets where Qt's
 * own descriptions do not fit. installAccessibleInterfaces registers factory(), which Qt calls
 * when a widget is first queried; a role stored by setAccessibleRole decides first, then the
 * widget's class, and null leaves the widget to Qt. Group tree interfaces link items to items and
 * pass over the branch widgets between them. List rows are no widgets, so ListViewAccessible takes
 * their interfaces from RowInterfaceCache, which registers them with Qt and deletes them when rows
 * shift. isClippedOut feeds the invisible and offscreen states.
 */
#include "components/accessibility.h"

#include "components/account_storage_gauge.h"
#include "components/ellipsis_label.h"
#include "components/group_reload_button.h"
#include "components/group_tree.h"
#include "components/group_tree_branch.h"
#include "components/group_tree_item.h"
#include "components/nav_button.h"
#include "components/password_reset_dialog.h"
#include "components/storage_ring.h"
#include "pages/local_file_list_view.h"
#include "pages/transfer_page.h"
#include "pages/usage_bar.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QDialog>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>

namespace ostrel {

namespace {

constexpr char kRoleProperty[] = "ostrelAccessibleRole";

// Qt makes the interface on the first query and keeps it, so repeated calls give the same pointer;
// ListViewAccessible::indexOfChild relies on that when it compares parents.
QAccessibleInterface* interfaceOf(QObject* object) {
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

// Scrolled-out and clipped controls are not showing: Qt only knows hidden widgets as invisible.
QAccessible::State withClipping(const QWidget* widget, QAccessible::State state) {
    if (isClippedOut(widget)) {
        state.invisible = true;
        state.offscreen = true;
    }
    return state;
}

// A widget with the role set by setAccessibleRole.
class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    QAccessible::State state() const override {
        return withClipping(widget(), QAccessibleWidget::state());
    }
};

// Buttons of the client's own drawing: no English description, the tooltip is not read twice,
// and a press action.
class OwnButtonAccessible : public QAccessibleWidget {
public:
    OwnButtonAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role) {}
    QString text(QAccessible::Text t) const override {
        // QAccessibleWidget falls back to the tooltip when no description is set, and
        // PushButtonAccessible may already give the tooltip as the name.
        if (t == QAccessible::Description) {
            return widget()->accessibleDescription();
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& actionName) override {
        auto* button = qobject_cast<QAbstractButton*>(widget());
        // click() toggles and emits as a mouse click does. A press on a disabled button goes on to
        // the base class, which has no press action, so nothing happens.
        if (actionName == pressAction() && button && button->isEnabled()) {
            button->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }
};

// A push button as Qt describes it, and not showing while it is scrolled out of view.
class PushButtonAccessible : public OwnButtonAccessible {
public:
    explicit PushButtonAccessible(QPushButton* button)
        : OwnButtonAccessible(button, QAccessible::Button) {}
    QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
    QString text(QAccessible::Text t) const override {
        // An explicit accessible name wins. Otherwise the label is read without its mnemonic
        // marks: in "A && B" the first & stays because another follows and the second goes, giving
        // "A & B". A button without text is named by its tooltip.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            QString shown = button()->text();
            shown.remove(QRegularExpression(QStringLiteral("&(?!&)")));
            return shown.isEmpty() ? button()->toolTip() : shown;
        }
        return OwnButtonAccessible::text(t);
    }
    QAccessible::Role role() const override {
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }
    QAccessible::State state() const override {
        QAccessible::State state = OwnButtonAccessible::state();
        state.pressed = button()->isDown();
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        state.defaultButton = button()->isDefault();
        return withClipping(widget(), state);
    }
};

class NavButtonAccessible : public OwnButtonAccessible {
public:
    explicit NavButtonAccessible(NavButton* button)
        : OwnButtonAccessible(button, QAccessible::Button) {}
    QAccessible::State state() const override {
        QAccessible::State state = OwnButtonAccessible::state();
        state.selectable = true;
        state.selected = static_cast<NavButton*>(widget())->isSelected();
        return withClipping(widget(), state);
    }
};

// The items of the group tree hang below their parent group's item; the roots below the area
// that holds the branches, which is the tree.
class GroupTreeItemAccessible : public OwnButtonAccessible {
public:
    explicit GroupTreeItemAccessible(GroupTreeItem* item)
        : OwnButtonAccessible(item, QAccessible::TreeItem) {}

    GroupTreeItem* item() const { return static_cast<GroupTreeItem*>(widget()); }
    // Null when the item does not sit directly in a branch; the item then reads as a leaf under
    // its ordinary widget parent.
    GroupTreeBranch* branch() const {
        return qobject_cast<GroupTreeBranch*>(item()->parentWidget());
    }

    // Climbs from the item to its branch and on to the enclosing branch, whose item is the parent;
    // for a root, the branch's parent widget is the area that holds the roots. It must stay the
    // inverse of child() here and in GroupTreeAccessible, or readers going down and up again end
    // elsewhere.
    QAccessibleInterface* parent() const override {
        GroupTreeBranch* own = branch();
        if (!own) {
            return QAccessibleWidget::parent();
        }
        if (auto* up = qobject_cast<GroupTreeBranch*>(own->parentWidget())) {
            return interfaceOf(up->item());
        }
        return interfaceOf(own->parentWidget());
    }
    int childCount() const override {
        GroupTreeBranch* own = branch();
        return own ? int(own->childBranches().size()) : 0;
    }
    QAccessibleInterface* child(int index) const override {
        GroupTreeBranch* own = branch();
        if (!own || index < 0 || index >= own->childBranches().size()) {
            return nullptr;
        }
        return interfaceOf(own->childBranches().at(index)->item());
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        GroupTreeBranch* own = branch();
        if (!own || !child) {
            return -1;
        }
        const QList<GroupTreeBranch*>& children = own->childBranches();
        for (int index = 0; index < children.size(); ++index) {
            if (children.at(index)->item() == child->object()) {
                return index;
            }
        }
        return -1;
    }
    // Takes screen coordinates. A nested branch lies inside its parent's branch, so a point over a
    // grandchild gives the child on the way to it, and asking that child in turn leads further
    // down.
    QAccessibleInterface* childAt(int x, int y) const override {
        GroupTreeBranch* own = branch();
        if (!own) {
            return nullptr;
        }
        for (GroupTreeBranch* child : own->childBranches()) {
            const QRect area(child->mapToGlobal(QPoint(0, 0)), child->size());
            if (child->isVisible() && area.contains(x, y)) {
                return interfaceOf(child->item());
            }
        }
        return nullptr;
    }
    QAccessible::State state() const override {
        QAccessible::State state = OwnButtonAccessible::state();
        state.selectable = true;
        state.selected = item()->isSelected();
        // Every level is always shown: a group with children is an open branch.
        state.expandable = item()->hasChildren();
        state.expanded = item()->hasChildren();
        return withClipping(widget(), state);
    }
};

// The area directly inside a GroupTree. Its children are the items of the root branches, not the
// branch widgets that hold them.
class GroupTreeAccessible : public QAccessibleWidget {
public:
    explicit GroupTreeAccessible(QWidget* area) : QAccessibleWidget(area, QAccessible::Tree) {}

    // Looked up at each call: without a GroupTree parent this is null, and the tree reads as empty
    // and without the heading as its name.
    GroupTree* tree() const { return qobject_cast<GroupTree*>(widget()->parentWidget()); }
    QList<GroupTreeBranch*> roots() const {
        GroupTree* owner = tree();
        return owner ? owner->rootBranches() : QList<GroupTreeBranch*>{};
    }

    QString text(QAccessible::Text t) const override {
        GroupTree* owner = tree();
        if (t == QAccessible::Name && owner && widget()->accessibleName().isEmpty()) {
            return owner->heading()->text();
        }
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return int(roots().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<GroupTreeBranch*> all = roots();
        return index >= 0 && index < all.size() ? interfaceOf(all.at(index)->item()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const QList<GroupTreeBranch*> all = roots();
        for (int index = 0; index < all.size(); ++index) {
            if (child && all.at(index)->item() == child->object()) {
                return index;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (GroupTreeBranch* root : roots()) {
            const QRect area(root->mapToGlobal(QPoint(0, 0)), root->size());
            if (root->isVisible() && area.contains(x, y)) {
                return interfaceOf(root->item());
            }
        }
        return nullptr;
    }
    QAccessible::State state() const override {
        return withClipping(widget(), QAccessibleWidget::state());
    }
};

// A read-only share shown as a bar or a ring: 0 to 100 with the percentage as its text.
class ShareAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    // Both values are functions called at each query, so the interface follows the widget without
    // being told. factory() passes lambdas that hold the plain widget pointer; Qt deletes the
    // interface when its widget is destroyed, so they are not called after that.
    ShareAccessible(QWidget* widget, std::function<double()> fraction,
                    std::function<QString()> name)
        : QAccessibleWidget(widget, QAccessible::ProgressBar), m_fraction(std::move(fraction)),
          m_name(std::move(name)) {}

    // The second base class has to be offered here: without this cast readers get no current value
    // and no range.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    int percent() const { return sharePercent(m_fraction()); }
    QString text(QAccessible::Text t) const override {
        // A ring speaks its own centerText(); another widget gets the rounded percentage, so 0.256
        // reads "26%".
        if (t == QAccessible::Value) {
            const auto* ring = qobject_cast<const StorageRing*>(widget());
            return ring ? ring->centerText() : QString::number(percent()) + QStringLiteral("%");
        }
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return m_name();
        }
        if (t == QAccessible::Description) {
            return widget()->accessibleDescription();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        return withClipping(widget(), state);
    }
    QVariant currentValue() const override { return percent(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    std::function<double()> m_fraction;
    std::function<QString()> m_name;
};

// Dialogs are modal: the reset dialog covers and blocks the window, a QDialog is opened modal.
class DialogAccessible : public QAccessibleWidget {
public:
    explicit DialogAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Dialog) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = qobject_cast<PasswordResetDialog*>(widget()) != nullptr ||
                      widget()->windowModality() != Qt::NonModal || widget()->isModal();
        if (widget()->isVisible()) {
            state.active = true;
        }
        return state;
    }
};

class ItemAccessible;

// The interfaces of a view's rows, made on demand and dropped when rows come or go.
class RowInterfaceCache : public QObject {
public:
    // The view is the QObject parent and deletes the cache, so the cache does not outlive m_view.
    // ListViewAccessible may go earlier, as when setAccessibleRole drops it.
    explicit RowInterfaceCache(QAbstractItemView* view) : QObject(view), m_view(view) {}
    ~RowInterfaceCache() override { clear(); }

    QAccessibleInterface* row(int row);
    // The ids are taken out and the table emptied before the first deletion, so a lookup made
    // meanwhile finds no entry for an interface on its way out. Deletion goes through QAccessible
    // because registration gave it the ownership.
    void clear() {
        const QList<QAccessible::Id> ids = m_ids.values();
        m_ids.clear();
        for (const QAccessible::Id id : ids) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

private:
    // A view sends no signal when it gets another model, so row() calls this first and the
    // pointers are compared. For a new model the old rows are dropped, the old connections cut and
    // new ones made; for null it stops after the cut.
    void watch(QAbstractItemModel* model) {
        if (model == m_model) {
            return;
        }
        clear();
        for (const QMetaObject::Connection& connection : std::as_const(m_connections)) {
            disconnect(connection);
        }
        m_connections.clear();
        m_model = model;
        if (!model) {
            return;
        }
        // m_ids is keyed by plain row numbers, which go stale when rows shift: after an insertion
        // at row 2, entry 2 would still hold the interface of the item now at row 3. Dropping them
        // all is enough, as row() makes them again on demand.
        const auto drop = [this] {
            clear();
        };
        m_connections = {
            connect(model, &QAbstractItemModel::rowsInserted, this, drop),
            connect(model, &QAbstractItemModel::rowsRemoved, this, drop),
            connect(model, &QAbstractItemModel::rowsMoved, this, drop),
            connect(model, &QAbstractItemModel::modelReset, this, drop),
            connect(model, &QAbstractItemModel::layoutChanged, this, drop),
            connect(model, &QObject::destroyed, this, drop),
            connect(
                model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                    // Qt sends an empty role list when all roles may have changed, so it counts as
                    // a possible tick change.
                    if (roles.isEmpty() || roles.contains(Qt::CheckStateRole))
                        announceCheckChanges(first.row(), last.row());
                }),
        };
    }

    // Readers keep the state of a check box they have seen: tell them when a tick changes.
    void announceCheckChanges(int first, int last) {
        for (int row = first; row <= last; ++row) {
            const auto found = m_ids.constFind(row);
            if (found == m_ids.cend())
                continue;
            if (QAccessibleInterface* known = QAccessible::accessibleInterface(*found)) {
                QAccessible::State changed;
                // This marks which flag changed, not its new value; the reader asks state() for
                // that.
                changed.checked = true;
                QAccessibleStateChangeEvent event(known, changed);
                QAccessible::updateAccessibility(&event);
            }
        }
    }

    QAbstractItemView* m_view;
    QPointer<QAbstractItemModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    QHash<int, QAccessible::Id> m_ids;
};

// One row of a list view: its text, check state, current and enabled state, and whether it can
// be seen in the view now.
class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ItemAccessible(QAbstractItemView* view, const QModelIndex& index)
        : m_view(view), m_index(index) {}

    // Turns false when the row is removed or the view is gone; a reader may still hold the
    // interface then, so the overrides that read the index check this first.
    bool isValid() const override { return m_view && m_index.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return interfaceOf(m_view); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) {
            return {};
        }
        if (t == QAccessible::Name) {
            const QString spoken = m_index.data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : spoken;
        }
        if (t == QAccessible::Description) {
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect local = m_view->visualRect(m_index);
        return {m_view->viewport()->mapToGlobal(local.topLeft()), local.size()};
    }
    // A row that can be ticked is a check box to assistive technology: the AT-SPI bridge has no
    // checkable state, so an unticked list item would not read as something that can be ticked.
    QAccessible::Role role() const override {
        return isValid() && m_index.data(Qt::CheckStateRole).isValid() ? QAccessible::CheckBox
                                                                       : QAccessible::ListItem;
    }

    // Needs a valid row, which state() checks before it calls. The viewport is tested against its
    // ancestors first, then the row against the viewport: with a viewport 200 pixels high, a row
    // at y 190 counts as shown, one at y 200 does not.
    bool isShown() const {
        if (!m_view->isVisible() || isClippedOut(m_view->viewport())) {
            return false;
        }
        return m_view->viewport()->rect().intersects(m_view->visualRect(m_index));
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const Qt::ItemFlags flags = m_index.flags();
        if (!(flags & Qt::ItemIsEnabled)) {
            state.disabled = true;
        }
        state.focusable = true;
        state.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        if (flags & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.selected = m_view->selectionModel() &&
                             m_view->selectionModel()->isSelected(QModelIndex(m_index));
        }
        const QVariant check = m_index.data(Qt::CheckStateRole);
        if (check.isValid()) {
            state.checkable = true;
            state.checked = check.toInt() == Qt::Checked;
            state.checkStateMixed = check.toInt() == Qt::PartiallyChecked;
        }
        if (!isShown()) {
            state.invisible = true;
            state.offscreen = true;
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override {
        if (!isValid()) {
            return {};
        }
        return {m_index.data(Qt::CheckStateRole).isValid() ? toggleAction() : pressAction()};
    }
    void doAction(const QString& actionName) override {
        if (!isValid() || !actionNames().contains(actionName)) {
            return;
        }
        // The same as the keyboard: make the row current, then Space.
        m_view->setFocus(Qt::OtherFocusReason);
        // The view applies Space to its current row, so this has to come before the key is sent,
        // or another row would be ticked.
        m_view->setCurrentIndex(QModelIndex(m_index));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(m_view, &press);
    }
    QStringList keyBindingsForAction(const QString& actionName) const override {
        return actionNames().contains(actionName) ? QStringList{QStringLiteral("Space")}
                                                  : QStringList{};
    }

private:
    QPointer<QAbstractItemView> m_view;
    // Follows its item when the model moves rows and turns invalid when the item is removed, where
    // a plain QModelIndex would go stale.
    QPersistentModelIndex m_index;
};

// watch() runs first, so that the entries looked at belong to the view's present model. A row
// outside 0 to rowCount - 1 gives null; a known row gives its kept interface, because indexOfChild
// compares pointers between calls.
QAccessibleInterface* RowInterfaceCache::row(int row) {
    watch(m_view->model());
    if (!m_model || row < 0 || row >= m_model->rowCount(m_view->rootIndex())) {
        return nullptr;
    }
    const auto found = m_ids.constFind(row);
    if (found != m_ids.cend()) {
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(*found)) {
            return known;
        }
    }
    auto* made = new ItemAccessible(m_view, m_model->index(row, 0, m_view->rootIndex()));
    // A row has no QObject for Qt to file it under, so it is registered by hand. Qt owns it from
    // here, and clear() has it deleted by id.
    m_ids.insert(row, QAccessible::registerAccessibleInterface(made));
    return made;
}

// A one-column list view: its children are its rows (not its scroll bars or viewport).
class ListViewAccessible : public QAccessibleWidget {
public:
    explicit ListViewAccessible(QAbstractItemView* view)
        : QAccessibleWidget(view, QAccessible::List), m_rows(new RowInterfaceCache(view)) {}

    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }

    int childCount() const override {
        return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0;
    }
    QAccessibleInterface* child(int index) const override {
        return m_rows ? m_rows->row(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child ||
            (child->role() != QAccessible::ListItem && child->role() != QAccessible::CheckBox) ||
            child->parent() != this) {
            return -1;
        }
        const QRect area = child->rect();
        // Quick way first: the row under the centre of the child's rectangle, accepted when the
        // cache gives the same pointer for it. If that fails, the loop below asks for the rows one
        // by one, which makes interfaces for those not yet seen.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(area.center()));
        if (index.isValid() && m_rows && m_rows->row(index.row()) == child) {
            return index.row();
        }
        for (int row = 0; row < childCount(); ++row) {
            if (m_rows && m_rows->row(row) == child) {
                return row;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }
    QAccessible::State state() const override {
        return withClipping(widget(), QAccessibleWidget::state());
    }

private:
    QPointer<RowInterfaceCache> m_rows;
};

// Qt calls this with the object's own class name and, while it gets null, again with the names of
// its base classes. An interface returned here belongs to Qt.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    // Only the most derived class name decides; the base names come afterwards.
    if (className != QLatin1StringView(object->metaObject()->className())) {
        return nullptr;
    }
    // Asked before the classes, so a role set by hand replaces the interface the class would get,
    // along with that interface's actions.
    const QVariant role = widget->property(kRoleProperty);
    if (role.isValid()) {
        const auto asRole = QAccessible::Role(role.toInt());
        if (asRole == QAccessible::Tree && qobject_cast<GroupTree*>(widget->parentWidget())) {
            return new GroupTreeAccessible(widget);
        }
        return new RoleAccessible(widget, asRole);
    }
    if (auto* item = qobject_cast<GroupTreeItem*>(widget)) {
        return new GroupTreeItemAccessible(item);
    }
    if (auto* button = qobject_cast<NavButton*>(widget)) {
        return new NavButtonAccessible(button);
    }
    if (qobject_cast<GroupReloadButton*>(widget)) {
        return new OwnButtonAccessible(widget, QAccessible::Button);
    }
    if (auto* ring = qobject_cast<StorageRing*>(widget)) {
        return new ShareAccessible(
            ring, [ring] { return ring->fraction(); },
            [ring] {
                // A ring inside an AccountStorageGauge takes the gauge's title as its name;
                // elsewhere it stays unnamed unless a name is set on it.
                auto* gauge = qobject_cast<AccountStorageGauge*>(ring->parentWidget());
                return gauge ? gauge->titleLabel()->text() : QString();
            });
    }
    if (auto* bar = qobject_cast<UsageBar*>(widget)) {
        return new ShareAccessible(
            bar, [bar] { return bar->fraction(); }, [] { return QString(); });
    }
    if (qobject_cast<PasswordResetDialog*>(widget) || className == u"QDialog") {
        return new DialogAccessible(widget);
    }
    // The name test keeps this to plain QPushButton; a subclass passes the cast but is left to Qt.
    if (auto* button = qobject_cast<QPushButton*>(widget); button && className == u"QPushButton") {
        return new PushButtonAccessible(button);
    }
    // QComboBoxListView, the popup list of a QComboBox, is a private Qt class, so it is matched by
    // name. The static_cast rests on both names belonging to item views; a name added here must be
    // one too.
    if (className == u"ostrel::LocalFileListView" || className == u"QComboBoxListView") {
        return new ListViewAccessible(static_cast<QAbstractItemView*>(widget));
    }
    return nullptr;
}

} // namespace

// Qt asks the factory installed last first, so this must run after the application object has
// installed the toolkit's, or that one would answer before factory() does.
void installAccessibleInterfaces() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

// For the group tree's area, the widget needs its GroupTree parent before this call: the query
// below can make and keep an interface, and factory() picks GroupTreeAccessible by that parent.
void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    // Stored before the query, because factory() reads it there; the other way round, a widget
    // without an interface would first get its class's own.
    widget->setProperty(kRoleProperty, int(role));
    // Setting a text may already have made and kept the class's own interface: drop it, so that
    // the next query makes the one with the role.
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(widget);
    if (known && known->role() != role) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
    }
}

// Clamped before rounding: 1.2 gives 100, -0.1 gives 0 and 0.256 gives 26. The percentage text,
// currentValue() and the change event share this rounding, so they agree.
int sharePercent(double fraction) {
    return int(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
}

void announceShareChange(QWidget* widget, double fraction) {
    QAccessibleValueChangeEvent event(widget, sharePercent(fraction));
    QAccessible::updateAccessibility(&event);
}

// Null and hidden widgets count as clipped out. visibleRegion() is cut by the ancestors, so it is
// empty for a widget scrolled right out of its area, while one that shows in part is not clipped
// out.
bool isClippedOut(const QWidget* widget) {
    if (!widget || !widget->isVisible()) {
        return true;
    }
    return widget->visibleRegion().isEmpty();
}

} // namespace ostrel
