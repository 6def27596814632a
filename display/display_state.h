// The state of one display run. Its fields are plain program state that the display window's
// handlers read and write directly.
#pragma once

#include <string>
#include <vector>

#include "common/options.h"

// The fields' names (PictureCount, SoundOn, InOrder ...) are kept from the design.
struct DisplayState {
  std::string WindowsDir;
  std::string ConfigPath;
  bool SoundOn = false;
  bool InOrder = false;
  // Until start-up reads the file: what a file without these options gives.
  options::ColorScheme ColorScheme = options::ColorScheme::BlackOnly;
  options::DisplayMode DisplayMode = options::DisplayMode::Slide;
  int PictureInterval = 0;  // milliseconds
  int CustomHeight = 0;
  int CustomWidth = 0;
  // Positions are 1-based: position k is element k - 1; only the first *Count are in use.
  std::vector<std::string> PictureList;
  int PictureCount = 0;
  std::vector<std::string> SoundList;
  int SoundCount = 0;
  std::string CurrentSound;
  int SoundPosition = 0;
  int CurrentPicture = 0;
  int SequencePosition = 0;
  bool FirstTick = false;
  int ColorTick = 0;
  int QuadrantPhase = 0;
  bool SlideDone = false;
  bool InputCheckBusy = false;

  const std::string& Picture(int position) const { return PictureList[size_t(position - 1)]; }
  const std::string& Sound(int position) const { return SoundList[size_t(position - 1)]; }
};
