// JPEG files the tests make: libjpeg-turbo's encoder over rows that a test fills.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "jpeg_errors.h"

namespace jpeg_writer_detail {

// The encoder's state: C objects only, so that an error may jump back over them.
struct Job {
  jpeg_compress_struct cinfo;
  JpegErrors errors;
  unsigned char* buffer;
  unsigned long size;
};

template <class Setup, class Fill>
bool Run(Job* job, int width, int height, int components, J_COLOR_SPACE input, unsigned char* row,
         Setup& setup, Fill& fill) {
  job->cinfo.err = CatchJpegErrors(job->errors);
  if (setjmp(job->errors.jump)) {
    jpeg_destroy_compress(&job->cinfo);
    return false;
  }
  jpeg_create_compress(&job->cinfo);
  jpeg_mem_dest(&job->cinfo, &job->buffer, &job->size);
  job->cinfo.image_width = JDIMENSION(width);
  job->cinfo.image_height = JDIMENSION(height);
  job->cinfo.input_components = components;
  job->cinfo.in_color_space = input;
  jpeg_set_defaults(&job->cinfo);
  setup(&job->cinfo);
  jpeg_start_compress(&job->cinfo, TRUE);
  while (job->cinfo.next_scanline < job->cinfo.image_height) {
    fill(int(job->cinfo.next_scanline), row);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&job->cinfo, rows, 1);
  }
  jpeg_finish_compress(&job->cinfo);
  jpeg_destroy_compress(&job->cinfo);
  return true;
}

}  // namespace jpeg_writer_detail

// A JPEG of `width` x `height` from samples of `components` in the colour space `input`, the
// encoder's defaults changed by `setup(cinfo)`; `fill(y, row)` writes the samples of row y.
// Empty, with libjpeg's reason in `error`, when the encoder refuses.
template <class Setup, class Fill>
std::string EncodeJpegWith(int width, int height, int components, J_COLOR_SPACE input, Setup setup,
                           Fill fill, std::string* error = nullptr) {
  std::vector<unsigned char> row(std::size_t(width > 0 ? width : 0) * std::size_t(components));
  jpeg_writer_detail::Job job{};
  const bool ok =
      jpeg_writer_detail::Run(&job, width, height, components, input, row.data(), setup, fill);
  std::string bytes;
  if (ok) bytes.assign(reinterpret_cast<const char*>(job.buffer), job.size);
  if (!ok && error) *error = job.errors.message;
  std::free(job.buffer);
  return bytes;
}

// A baseline JPEG of `width` x `height` with `components` 1 (grey) or 3 (RGB) at `quality`.
template <class Fill>
std::string EncodeJpeg(int width, int height, int components, int quality, Fill fill,
                       std::string* error = nullptr) {
  return EncodeJpegWith(
      width, height, components, components == 1 ? JCS_GRAYSCALE : JCS_RGB,
      [quality](j_compress_ptr cinfo) { jpeg_set_quality(cinfo, quality, TRUE); }, fill, error);
}
