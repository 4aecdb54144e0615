#include "app/about_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QUrl>

namespace app {
namespace {

constexpr int kWidth = 359;
constexpr int kHeight = 262;

// A link in blue underlined type with a hand cursor; the colour comes from the label's palette, so a skin's
// style sheet can choose its own where blue would not be readable. Tab reaches it (a dotted frame shows it
// has the keyboard) and Return, Enter or Space open it; a screen reader is told it is a link.
class LinkLabel final : public QLabel {
 public:
  LinkLabel(QWidget* parent, const QString& text, const char* name, void (*open)())
      : QLabel(parent), open_(open) {
    // Before the text: a screen reader is told of the text, and the label must be a link by then. While
    // QLabel was being built it could not be told apart from any other label.
    QAccessible::installFactory(&AccessibleOf);
    setText(text);
    setObjectName(QLatin1String(name));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 238));
    setPalette(blue);
  }

  void Open() const { open_(); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open_();
    QLabel::mouseReleaseEvent(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && !event->isAutoRepeat()) {
      open_();
      return;
    }
    QLabel::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    // Around the text, not the whole width the label is given.
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    const QSize text_size = fontMetrics().size(Qt::TextSingleLine, text());
    frame.rect = QStyle::alignedRect(layoutDirection(), alignment(), text_size + QSize(4, 2), contentsRect());
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
  }

 private:
  // A link for assistive technology: its text is its name and its "press" action opens it.
  class Accessible final : public QAccessibleWidget {
   public:
    explicit Accessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}
    QString text(QAccessible::Text kind) const override {
      if (kind == QAccessible::Name) return static_cast<const LinkLabel*>(widget())->text();
      return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << pressAction(); }
    void doAction(const QString& action) override {
      if (action == pressAction()) {
        static_cast<const LinkLabel*>(widget())->Open();
        return;
      }
      QAccessibleWidget::doAction(action);
    }
  };
  // Qt asks every factory for each object it makes an accessible interface of (installed once, however
  // often).
  static QAccessibleInterface* AccessibleOf(const QString&, QObject* object) {
    auto* link = dynamic_cast<LinkLabel*>(object);
    return link != nullptr ? new Accessible(link) : nullptr;
  }

  void (*open_)();
};

}  // namespace

void OpenWebsite() {
  QDesktopServices::openUrl(QUrl(QStringLiteral(TARVELLO_WEBSITE_URL)));
}

void OpenSupportMail() {
  QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + QStringLiteral(TARVELLO_SUPPORT_MAIL)));
}

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TFormAbout"));
  setWindowTitle(QStringLiteral("About"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setFixedSize(kWidth, kHeight);
  setModal(true);

  auto* icon = new QLabel(this);
  icon->setPixmap(QIcon(QStringLiteral(":/pictures/tarvello.svg")).pixmap(64, 64));
  icon->setGeometry(20, 20, 64, 64);

  auto* name = new QLabel(QStringLiteral("Tarvello Video Converter 2.1"), this);
  QFont bold = name->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 2);
  name->setFont(bold);
  name->setGeometry(100, 28, 240, 24);

  auto* blurb = new QLabel(
      QStringLiteral("Converts video and sound files for computers, phones, players and discs."), this);
  blurb->setWordWrap(true);
  blurb->setGeometry(100, 56, 240, 36);

  auto* website =
      new LinkLabel(this, QStringLiteral("Visit Tarvello Software Website"), "LabelWebsite", &OpenWebsite);
  website->setGeometry(100, 110, 240, 20);
  auto* mail =
      new LinkLabel(this, QStringLiteral("Email Support Department"), "LabelEmail", &OpenSupportMail);
  mail->setGeometry(100, 136, 240, 20);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(12, 190, kWidth - 24, 2);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ButtonAboutOK"));
  ok->setDefault(true);
  ok->setGeometry(kWidth - 97, 214, 75, 25);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Tab goes from the links to OK and round; the window opens with the keyboard on OK, so Return closes it
  // as before, and Esc does too.
  setTabOrder(website, mail);
  setTabOrder(mail, ok);
  ok->setFocus();
}

}  // namespace app
