// libjpeg's errors for the helpers of the tests and benchmarks: its default handler ends the
// process, which would stop every test after the one that met a file it cannot read. Here an
// error jumps back to the helper, which reports it. Only C objects may live in the frame that
// calls setjmp (the jump skips destructors), so each helper keeps its C++ objects outside it.
#pragma once

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

struct JpegErrors {
  jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to the whole
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// The error manager for a libjpeg object: an error fills `message` and jumps to `jump`.
inline jpeg_error_mgr* CatchJpegErrors(JpegErrors& errors) {
  jpeg_std_error(&errors.manager);
  errors.message[0] = '\0';
  errors.manager.error_exit = [](j_common_ptr cinfo) {
    JpegErrors* self = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, self->message);
    std::longjmp(self->jump, 1);
  };
  return &errors.manager;
}
