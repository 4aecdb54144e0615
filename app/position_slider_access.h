// The preview's position slider as assistive technologies see it (a screen reader, a voice control, a test
// driving the window over AT-SPI): a slider whose value they read and set, where setting the value seeks the
// playback there, as letting go of the thumb does. Qt's own slider interface would only move the thumb, and
// the playback would go on where it was while the slider said otherwise.
#pragma once

class QSlider;

namespace app {

class PreviewPanel;

// Has slider, the position slider of panel (its direct child), seek through its accessibility interface.
// Installing it again changes nothing.
void SeekThroughAccessibility(QSlider& slider, PreviewPanel& panel);

}  // namespace app
