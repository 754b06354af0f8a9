// What rendering callbacks carry: cameras and images.
//
// The engine draws nothing (the terminal renderer of platform/ui draws UI only). A Camera marks
// a scene object as one that would render; an Image is a plain pixel buffer, as a camera's
// image-processing callback (Behaviour::OnProcessImage) receives its source and destination.
// Callers raise the rendering callbacks themselves. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Object.h"

namespace platform::engine {

class Camera : public Behaviour {
 public:
  Camera() = default;
};

class Image : public Object {
 public:
  Image() = default;
  Image(std::uint32_t width, std::uint32_t height) : width(width), height(height), pixels(size_t(width) * height) {}
  // Copies size and pixels into `destination`.
  void CopyTo(Image& destination) const {
    destination.width = width;
    destination.height = height;
    destination.pixels = pixels;
  }
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // RGBA, row by row
};

}  // namespace platform::engine
