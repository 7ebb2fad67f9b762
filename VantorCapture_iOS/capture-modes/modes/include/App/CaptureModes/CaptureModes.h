#pragma once
// The four capture modes. Each prepares the camera in its shape: the photo and
// time-lapse modes in the photo-codec shape, the video and slow-shutter modes in the
// video-format shape. The photo mode (PhotoCaptureMode.h) takes photos, the video
// mode (VideoCaptureMode.h) records movies, the time-lapse mode (TimelapseCaptureMode.h)
// takes a frame every interval, the slow-shutter mode (SlowShutterCaptureMode.h) folds
// the frames of a long exposure into one photo.

#include <App/CaptureModes/CaptureMode.h>
#include <App/CaptureModes/PhotoCaptureMode.h>
#include <App/CaptureModes/SlowShutterCaptureMode.h>
#include <App/CaptureModes/TimelapseCaptureMode.h>
#include <App/CaptureModes/VideoCaptureMode.h>
