// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/audio_decoder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/debug.h"
#include "common/terminal_text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace audio {

namespace {

// The output sample rate every resampler is set to; with two interleaved channels, one second of
// output is 96000 floats.
constexpr int kRate = 48000;

// Turns a negative FFmpeg error code into FFmpeg's own text for it, which becomes the reason a
// person reads.
std::string Reason(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// FFmpeg writes its warnings straight to the terminal, across the prompt. They are debug
// lines here, cleaned like any text that comes from outside. A line may come in pieces.
void ToDebugLog(void* object, int level, const char* format, va_list arguments) {
  // Runs for every piece FFmpeg logs. Pieces above FFmpeg's current log level are dropped, and so
  // is everything unless TESSARY_DEBUG is set in the environment.
  if (level > av_log_get_level() || !std::getenv("TESSARY_DEBUG")) return;
  // Kept per thread, so pieces from threads logging at the same time never mix into one line.
  thread_local std::string line;
  // av_log_format_line2 reads and updates this to know whether the next piece starts a new line
  // and so gets the object prefix; it lives with the line it belongs to.
  thread_local int printPrefix = 1;
  char piece[1024];
  // A piece longer than the buffer is cut to fit.
  av_log_format_line2(object, level, format, arguments, piece, sizeof piece, &printPrefix);
  line += piece;
  // Nothing is written until a piece ends the line; a partial line waits for this thread's next
  // call.
  if (line.empty() || line.back() != '\n') return;
  // The newline is dropped so that only the text itself is cleaned and sent to the debug log.
  line.pop_back();
  common::DebugLine(common::TerminalSafeLine(line));
  line.clear();
}

// Every Open calls this, but call_once installs the callback once per process, even when two
// threads open files at the same moment.
void RouteFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(&ToDebugLog); });
}

// Opening a FIFO waits for a writer, a socket or a terminal never ends: only regular files.
bool IsRegularFile(const std::string& file, std::string* error) {
  // stat follows symbolic links, so a link to a regular file passes.
  struct stat status;
  // The comma form sets the reason from errno (no such file, no permission) and returns false.
  if (stat(file.c_str(), &status) != 0) return *error = std::strerror(errno), false;
  if (S_ISREG(status.st_mode)) return true;
  *error = S_ISDIR(status.st_mode)    ? "it is a folder"
           : S_ISFIFO(status.st_mode) ? "it is a FIFO, not a regular file"
           : S_ISSOCK(status.st_mode) ? "it is a socket, not a regular file"
                                      : "it is a device, not a regular file";
  return false;
}

}  // namespace

// Owns every FFmpeg object for one open file. Open builds it completely before storing it, so a
// stored Context has format, codec and resampler set. The packet and frame are allocated here and
// are checked for null in Open.
struct AudioDecoder::Context {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* resampler = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Index into format->streams of the chosen audio stream; packets of any other stream are read
  // and dropped.
  int stream = -1;
  // Set once av_read_frame reports the end of the file; from then on Read only empties the decoder
  // and the resampler. Rewind clears it.
  bool draining = false;

  // Frees in the reverse of the build order: resampler, codec, then the format context the codec's
  // parameters came from.
  ~Context() {
    swr_free(&resampler);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    av_packet_free(&packet);
    av_frame_free(&frame);
  }

  // Builds a converter from the codec's layout, sample format and rate to stereo float at kRate.
  bool OpenResampler(std::string* error) {
    AVChannelLayout in{}, out{};
    // A stream with no channel order, or with no channel count, gets the default layout for its
    // count. For example, an unordered 6-channel stream becomes the default 6-channel layout, and
    // 0 channels becomes mono.
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec->ch_layout.nb_channels < 1) {
      av_channel_layout_default(&in, std::max(codec->ch_layout.nb_channels, 1));
    } else {
      av_channel_layout_copy(&in, &codec->ch_layout);
    }
    av_channel_layout_default(&out, 2);
    // AV_SAMPLE_FMT_FLT is packed, so the output is one plane of L R L R, which is why Convert
    // passes a single output pointer.
    int result = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_FLT, kRate, &in,
                                     codec->sample_fmt, codec->sample_rate, 0, nullptr);
    // A mono file plays at its own level on both sides, not 3 dB down as FFmpeg would mix it.
    if (result >= 0 && in.nb_channels == 1) {
      // One input channel with a stride of 1: each of the two outputs takes the input at gain 1.
      const double bothSides[2] = {1.0, 1.0};
      result = swr_set_matrix(resampler, bothSides, 1);
    }
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    // swr_init comes after the custom matrix, because the matrix must be set before the converter
    // is initialised.
    if (result >= 0) result = swr_init(resampler);
    if (result < 0) *error = "cannot convert its audio: " + Reason(result);
    return result >= 0;
  }

  // Appends the resampled frames of `input` (null: what the resampler still holds).
  bool Convert(const AVFrame* input, std::vector<float>* samples) {
    // A null input with 0 frames asks the resampler to flush what it has buffered.
    const int inCount = input ? input->nb_samples : 0;
    // An upper bound, in frames per channel, for this input plus what is still buffered. Room for
    // 1024 frames at 44100 Hz is about 1115 frames at 48000 Hz, or 2230 floats.
    const int room = swr_get_out_samples(resampler, inCount);
    // Nothing can come out, so this succeeds without touching `samples`.
    if (room <= 0) return true;
    const size_t at = samples->size();
    samples->resize(at + 2 * static_cast<size_t>(room));
    // The new tail of the float vector is handed to swr as one packed output plane.
    uint8_t* out = reinterpret_cast<uint8_t*>(samples->data() + at);
    const int made = swr_convert(resampler, &out, room,
                                 input ? const_cast<const uint8_t**>(input->extended_data) : nullptr,
                                 inCount);
    // Shrinks to the frames actually written. On an error the vector returns to its earlier size,
    // so a failed call appends nothing.
    samples->resize(at + 2 * static_cast<size_t>(std::max(made, 0)));
    return made >= 0;
  }

  // Every frame the decoder has ready, appended.
  bool Receive(std::vector<float>* samples, bool* ended) {
    // Pulls frames until the decoder wants more input (EAGAIN) or has ended (EOF, which sets
    // `ended`). Any other decoder error, or a failed conversion, returns false.
    for (;;) {
      int result = avcodec_receive_frame(codec, frame);
      if (result == AVERROR(EAGAIN)) return true;
      if (result == AVERROR_EOF) return *ended = true, true;
      if (result < 0) return false;
      bool ok = Convert(frame, samples);
      // The frame is released before the next receive, whether or not its conversion worked.
      av_frame_unref(frame);
      if (!ok) return false;
    }
  }
};

AudioDecoder::AudioDecoder() = default;
AudioDecoder::~AudioDecoder() = default;

// The Context stays local until every step has succeeded, so a failed Open leaves context_ as it
// was.
bool AudioDecoder::Open(const std::string& file, std::string* error) {
  RouteFfmpegLog();
  if (!IsRegularFile(file, error)) return false;
  auto c = std::make_unique<Context>();
  // Either allocation in the Context may have failed; nothing else is tried without both.
  if (!c->packet || !c->frame) return *error = "out of memory", false;
  int result = avformat_open_input(&c->format, file.c_str(), nullptr, nullptr);
  if (result < 0) return *error = Reason(result), false;
  if ((result = avformat_find_stream_info(c->format, nullptr)) < 0) return *error = Reason(result), false;
  const AVCodec* decoder = nullptr;
  // Picks the audio stream and sets `decoder` to a decoder for it.
  c->stream = av_find_best_stream(c->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (c->stream < 0 || !decoder) return *error = "it holds no audio FFmpeg can decode", false;
  c->codec = avcodec_alloc_context3(decoder);
  if (!c->codec) return *error = "out of memory", false;
  // Copies the stream's parameters (rate, layout, sample format) into the codec context before the
  // codec is opened.
  avcodec_parameters_to_context(c->codec, c->format->streams[c->stream]->codecpar);
  if ((result = avcodec_open2(c->codec, decoder, nullptr)) < 0) return *error = Reason(result), false;
  // Without an input rate the resampler could not be set up.
  if (c->codec->sample_rate <= 0) return *error = "its audio has no sample rate", false;
  if (!c->OpenResampler(error)) return false;
  // Replacing context_ frees the Context of any file opened before.
  context_ = std::move(c);
  return true;
}

// Uses the stream's own duration in its time base first, then the container's duration in
// AV_TIME_BASE units. For example, 480000 at 1/48000 gives 10 s, and a container duration of
// 3500000 gives 3.5 s.
double AudioDecoder::Seconds() const {
  if (!context_) return 0;
  const AVStream* stream = context_->format->streams[context_->stream];
  if (stream->duration > 0 && stream->time_base.den > 0) return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  const int64_t whole = context_->format->duration;
  return whole > 0 ? static_cast<double>(whole) / AV_TIME_BASE : 0;
}

double DeclaredSeconds(const std::string& file) {
  AudioDecoder decoder;
  std::string error;
  // The reason for a failure is thrown away; a file that cannot be opened reads as 0.
  return decoder.Open(file, &error) ? decoder.Seconds() : 0;
}

AudioDecoder::Result AudioDecoder::Read(std::vector<float>* samples) {
  // Reads one packet per call. At the end of the file it switches to draining and returns End
  // along with the decoder's last frames and the resampler's remainder.
  samples->clear();
  if (!context_) return Result::Failed;
  Context& c = *context_;
  bool ended = false;
  if (c.draining) {
    if (!c.Receive(samples, &ended)) return Result::Failed;
    return c.Convert(nullptr, samples) ? Result::End : Result::Failed;
  }
  int result = av_read_frame(c.format, c.packet);
  if (result == AVERROR_EOF) {
    c.draining = true;
    // A null packet puts the decoder into draining, so it gives out everything it holds and then
    // reports EOF.
    avcodec_send_packet(c.codec, nullptr);
    // Recurses once only: with draining now set, the call takes the branch above.
    return Read(samples);
  }
  if (result < 0) return Result::Failed;
  // Packets of other streams are not sent, and `result` keeps av_read_frame's success value. They
  // still reach Receive, which can return Samples with nothing in the vector.
  if (c.packet->stream_index == c.stream) result = avcodec_send_packet(c.codec, c.packet);
  // The packet is released before the next av_read_frame reuses it.
  av_packet_unref(c.packet);
  // A damaged packet is skipped, as players do; a broken decoder ends the file.
  if (result < 0 && result != AVERROR_INVALIDDATA) return Result::Failed;
  // Frames the decoder already holds are collected even after a damaged packet.
  return c.Receive(samples, &ended) ? Result::Samples : Result::Failed;
}

bool AudioDecoder::Rewind() {
  if (!context_) return false;
  Context& c = *context_;
  // Seeks the audio stream back to the keyframe at or before timestamp 0. If the demuxer refuses,
  // it seeks all streams to any point up to 0 in AV_TIME_BASE units.
  if (av_seek_frame(c.format, c.stream, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
      avformat_seek_file(c.format, -1, INT64_MIN, 0, 0, 0) < 0) {
    return false;
  }
  // Flushing the decoder keeps frames decoded before the seek from coming out after it.
  avcodec_flush_buffers(c.codec);
  // Clearing this lets Read read packets again after it has returned End.
  c.draining = false;
  // The resampler may hold frames from before the seek.
  swr_close(c.resampler);
  // Closing and re-initialising drops the buffered samples while keeping the options set on the
  // converter.
  return swr_init(c.resampler) >= 0;
}

bool CanDecode(const std::string& file, std::string* error) {
  AudioDecoder decoder;
  if (!decoder.Open(file, error)) return false;
  std::vector<float> samples;
  // Reads up to 64 packets. It returns true as soon as any samples come out or the file ends, and
  // false on the first failure.
  for (int packets = 0; packets < 64; ++packets) {
    switch (decoder.Read(&samples)) {
      case AudioDecoder::Result::Failed:
        return *error = "its audio cannot be decoded", false;
      case AudioDecoder::Result::End:
        return true;
      case AudioDecoder::Result::Samples:
        if (!samples.empty()) return true;
    }
  }
  // Sixty-four packets without samples and without a failure still count as decodable.
  return true;
}

}  // namespace audio
