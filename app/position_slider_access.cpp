#include "app/position_slider_access.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QSlider>
#include <QVariant>

#include "app/preview_panel.h"

namespace app {
namespace {

// The name of the property that marks the slider: the factory below is asked about every object of the
// program and must know this one for certain.
constexpr char kSeeksProperty[] = "tarvelloSeeksThroughAccessibility";

class SeekingSliderAccess final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  SeekingSliderAccess(QSlider& slider, PreviewPanel& panel)
      : QAccessibleWidget(&slider, QAccessible::Slider), slider_(slider), panel_(panel) {
    addControllingSignal(QStringLiteral("valueChanged(int)"));
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text type) const override {
    if (type == QAccessible::Value) return QString::number(slider_.value());
    return QAccessibleWidget::text(type);
  }

  QVariant currentValue() const override { return slider_.value(); }
  QVariant maximumValue() const override { return slider_.maximum(); }
  QVariant minimumValue() const override { return slider_.minimum(); }
  QVariant minimumStepSize() const override { return slider_.singleStep(); }

  void setCurrentValue(const QVariant& value) override {
    // Disabled (a conversion runs), the thumb cannot be moved either.
    if (!slider_.isEnabled()) return;
    slider_.setValue(value.toInt());
    // The thumb let go there: the panel seeks to it.
    panel_.SliderMouseUp();
  }

 private:
  QSlider& slider_;
  PreviewPanel& panel_;
};

QAccessibleInterface* SeekingSliderFactory(const QString&, QObject* object) {
  auto* slider = qobject_cast<QSlider*>(object);
  if (slider == nullptr || !slider->property(kSeeksProperty).toBool()) return nullptr;
  auto* panel = qobject_cast<PreviewPanel*>(slider->parent());
  if (panel == nullptr) return nullptr;
  // Qt owns the interface: it keeps it while the slider lives and deletes it with the slider.
  return new SeekingSliderAccess(*slider, *panel);
}

}  // namespace

void SeekThroughAccessibility(QSlider& slider, PreviewPanel& panel) {
  Q_ASSERT(slider.parent() == &panel);
  slider.setProperty(kSeeksProperty, true);
  QAccessible::installFactory(&SeekingSliderFactory);
}

}  // namespace app
