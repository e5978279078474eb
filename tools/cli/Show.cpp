// readimage show: draws files onto one of the devices and writes the
// results, one file or a folder's worth on every core.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <cpl_conv.h>

#include "CanvasDevice.h"
#include "Commands.h"
#include "CountingDevice.h"
#include "Files.h"
#include "ImageWriters.h"
#include "MemoryShare.h"
#include "Messages.h"
#include "Options.h"
#if defined(READIMAGE_HAVE_PDF_STROKES)
#include "PdfDevice.h"
#endif
#include "Exif.h"
#include "PendingOutput.h"
#include "PngRowDevice.h"
#include "ProgressDevice.h"
#include "Refusal.h"
#include "System.h"
#include "Walk.h"
#include "readimage/Acceptance.h"
#include "readimage/ImageFile.h"
#include "readimage/Placement.h"

namespace cli {
namespace {

// JPEG's quality when none is asked for.
constexpr int kDefaultJpegQuality = 90;

bool CopyToStdout(const std::string& path) {
    std::FILE* in = devices::OpenFile(path, "rb");
    if (in == nullptr) {
        return false;
    }
    const bool ok = CopyAll(in, stdout);
    std::fclose(in);
    return std::fflush(stdout) == 0 && ok;
}

// One drawing: the file read, its name as given, and where it goes.
struct Job {
    std::string input;
    std::string name;
    std::string out;  // "-" for standard output
    // Found by a folder walk: not an image, it is passed over. Its output's
    // folder is made when it is drawn.
    bool walked = false;
    std::string outFolder;
};

// What a drawing has to say, one "readimage: ..." line each, kept until it
// can be said whole (a batch's drawings end in any order).
struct Said {
    std::string lines;
    int Fail(int code, const std::string& message) {
        lines += "readimage: " + message + "\n";
        return code;
    }
};

// How bad a status is, for a batch's own: a file not written, then one
// refused, then one damaged (drawn and kept).
int Severity(int status) {
    switch (status) {
        case kOk:
            return 0;
        case kDamaged:
            return 1;
        case kRefused:
            return 2;
        default:
            return 3;
    }
}

std::string KindName(Output output) {
    return output == Output::Jpeg ? "JPEG" : "WebP";
}

// A number of units or pixels for a message: whole, or beyond what a line
// holds (an origin of 1e300 is a valid number) in powers of ten.
std::string Count(double units) {
    char text[32];
    std::snprintf(text, sizeof text, units < 1e15 ? "%.0f" : "%.3g", units);
    return text;
}

// One drawing; `memory` is the share a folder's drawings hold between
// them, or null.
int Render(const ShowOptions& o, const Job& job, bool progressShown, MemoryShare* memory,
           Said* said) {
    const bool toStdout = job.out == "-";
    if (o.output != Output::Count && !toStdout && !NewOrRegularFile(job.out)) {
        return said->Fail(kOutputFailed, job.out +
                                             ": not a regular file; only a new name or a "
                                             "file is written over");
    }
    CImageFile image;
    readimage::DrawOptions options = o.drawing;
    if (const auto refusal = Check(image, job.input, job.name, options)) {
        const readimage::Reason why = image.GetLastReason();
        if (job.walked &&
            (why == readimage::Reason::NotAnImage || why == readimage::Reason::FormatNotAllowed)) {
            if (o.verbose) {
                said->Fail(kOk, job.name + ": passed over: " + Why(image));
            }
            return kOk;
        }
        return said->Fail(kRefused, *refusal);
    }
    std::string unmade;
    if (!job.outFolder.empty() && !MakeFolders(job.outFolder, &unmade)) {
        return said->Fail(kOutputFailed, job.outFolder + ": cannot create: " + unmade);
    }
    // What is drawn, as the library works it out: the picture as shown (its
    // orientation tag applied, as viewers do) unless asked as stored, or the
    // region asked of it.
    readimage::Picture picture;
    if (image.GetPicture(options, &picture) != 1) {
        return said->Fail(kRefused, job.name + ": --region " + std::to_string(options.regionX) +
                                        " " + std::to_string(options.regionY) + " " +
                                        std::to_string(options.regionWidth) + " " +
                                        std::to_string(options.regionHeight) +
                                        " is not within its " + std::to_string(picture.shownWidth) +
                                        " x " + std::to_string(picture.shownHeight) + " pixels");
    }
    const std::int32_t drawnWidth = picture.regionWidth;
    const std::int32_t drawnHeight = picture.regionHeight;
    const double boxWidth = o.box ? o.boxWidth : drawnWidth;
    const double boxHeight = o.box ? o.boxHeight : drawnHeight;
    const short native = o.native ? 1 : 0;
    const readimage::OutputSize size =
        readimage::OutputSizeOf(drawnWidth, drawnHeight, boxWidth, boxHeight, native);
    // A thumbnail is smooth unless asked otherwise: a drawing smaller than
    // its picture averages it (nearest sampling would be grainy), from the
    // picture the decoder shrinks where it can; one at the picture's size
    // or larger keeps its pixels as they are.
    if (!o.samplingGiven && (size.width < drawnWidth || size.height < drawnHeight)) {
        options.sampling = readimage::Sampling::Fast;
    }
    // Each output keeps the form the image supplies (inks for CMYK, light
    // otherwise) unless asked for the derived one; PNG, JPEG and WebP hold
    // light only.
    const bool ownInks = readimage::LayoutOf(image.GetBandCount()) == readimage::PixelLayout::Cmyk;
    const bool holdsInks = o.output == Output::Tiff || o.output == Output::Pdf;
    const devices::ColourForm form =
        o.form == Form::Inks || (o.form == Form::Own && ownInks && holdsInks)
            ? devices::ColourForm::Inks
            : devices::ColourForm::Light;

    // A photo whose file is lossy goes into a PDF as a JPEG: Flate of its
    // decoded pixels would be several times the size for nothing seen.
    // (WebP and JPEG XL, lossy or not by their codestreams, stay Flate.)
    QVRSFileFacts facts{};
    const bool lossySource =
        image.GetFileFacts(&facts) == 1 &&
        (std::strcmp(facts.format, "JPEG") == 0 || std::strcmp(facts.format, "HEIF") == 0 ||
         std::strcmp(facts.format, "AVIF") == 0);

    // The output says what its colours are: sRGB where the profile
    // converted them, the source's profile where they are the stored ones
    // (a CMYK source's inks always are).
    devices::OutputMetadata metadata;
    readimage::ProfileInfo profile;
    if (image.GetProfileInfo(&profile) == 1 && profile.use != readimage::ProfileUse::None) {
        const bool converted =
            options.applyProfile != 0 && (profile.use == readimage::ProfileUse::Applied ||
                                          profile.use == readimage::ProfileUse::AsSrgb);
        const bool storedForm = (form == devices::ColourForm::Inks) == ownInks;
        metadata.srgb = converted && form == devices::ColourForm::Light;
        if (!metadata.srgb && storedForm && (!converted || ownInks) && !o.strip) {
            metadata.profile = profile.data;
            metadata.profileBytes = profile.bytes;
        }
    }
    // A JPEG, PNG or WebP keeps the source's Exif (its capture date, its
    // camera), made true of the output: its orientation the file's where
    // drawn as stored, else 1 (a HEIF's decoder turns its picture itself,
    // whatever its Exif says).
    const int stillToTurn =
        picture.orientation == 1 && facts.orientation >= 2 ? facts.orientation : 1;
    std::uint32_t exifBytes = 0;
    const unsigned char* sourceExif = image.GetExif(&exifBytes);
    const std::vector<std::uint8_t> exif =
        o.strip ||
                !(o.output == Output::Jpeg || o.output == Output::Png || o.output == Output::Webp)
            ? std::vector<std::uint8_t>()
            : OutputExif(sourceExif, exifBytes, stillToTurn);
    if (!exif.empty()) {
        metadata.exif = exif.data();
        metadata.exifBytes = exif.size();
    }

    // What the output covers: a PDF page is the box, origin included; a
    // raster output is the drawn area, from the origin's corner too when
    // --origin is given. Checked against the cap before anything is
    // allocated.
    const bool page = o.output == Output::Pdf;
    const bool fromCorner = page || o.origin;
    const double right = o.originX + (page ? boxWidth : size.width);
    const double top = o.originY + (page ? boxHeight : size.height);
    const double left = fromCorner ? std::min(0.0, o.originX) : o.originX;
    const double bottom = fromCorner ? std::min(0.0, o.originY) : o.originY;
    const bool streamed = o.output == Output::Png && !o.box;
    const int channels = form == devices::ColourForm::Inks ? 4 : 3;
    const double columns = std::ceil(right - left);
    // The row of room below that a fractional height may need is only kept
    // where the output is cut to what is drawn.
    const bool roomBelow = !streamed && !fromCorner;
    const double cellRows = std::ceil(top - bottom) + (roomBelow ? 1 : 0);
    // What the output holds: a raster canvas (a PDF's image too), the PDF's
    // strokes (built in memory), or for a count, as much work as the
    // largest canvas.
    const double heldBytes = o.strokes ? columns * cellRows * kPdfBytesPerCell
                             : o.output == Output::Count
                                 ? std::ceil(size.width) * std::ceil(size.height) * 3
                             : streamed ? columns * channels
                                        : columns * cellRows * channels;
    const bool sides = o.output == Output::Count || (columns <= kMaxSide && cellRows <= kMaxSide);
    if (!sides || !(heldBytes <= static_cast<double>(kMaxCanvasBytes))) {
        const std::string text =
            o.output == Output::Count
                ? "the drawing would be " + Count(std::ceil(size.width)) + " x " +
                      Count(std::ceil(size.height)) + " units, more than the " +
                      Count(std::floor(static_cast<double>(kMaxCanvasBytes) / 3 / 1e6)) +
                      " million this command draws"
                : "the output would be " + Count(columns) + " x " + Count(std::ceil(top - bottom)) +
                      " units, more than the " + std::to_string(kMaxCanvasBytes >> 20) +
                      " MiB this command holds for it";
        return said->Fail(kRefused, job.name + ": " + text);
    }
    // JPEG and WebP have sides of their own; the drawn area may be a row
    // less than the room kept.
    const int formatSide = o.output == Output::Jpeg   ? devices::kMaxJpegSide
                           : o.output == Output::Webp ? devices::kMaxWebpSide
                                                      : 0;
    const double drawnRows = std::ceil(top - bottom);
    if (formatSide != 0 && (columns > formatSide || drawnRows > formatSide)) {
        return said->Fail(kRefused, job.name + ": the output would be " + Count(columns) + " x " +
                                        Count(drawnRows) + " pixels; a " + KindName(o.output) +
                                        " holds at most " + std::to_string(formatSide) + " a side");
    }
    // For the progress display only.
    const double expected = std::ceil(size.width) * std::ceil(size.height);
    devices::Area area;
    if (o.output != Output::Count) {
        area = devices::Area::Covering(left, bottom, right, top, roomBelow);
    }
    const MemoryPart part(memory, heldBytes);
    std::optional<PendingOutput> pending;
    if (o.output != Output::Count) {
        // Standard output gets the finished file, written first beside the
        // system's temporary files.
        pending.emplace(toStdout ? TempFolder() + "/readimage-out" : job.out);
        if (!pending->ok()) {
            return said->Fail(kOutputFailed, job.out + ": cannot create: " + std::strerror(errno));
        }
    }

    devices::CountingDevice counter;
    std::unique_ptr<devices::CanvasDevice> canvas;
    std::unique_ptr<devices::PngRowDevice> rows;
#if defined(READIMAGE_HAVE_PDF_STROKES)
    std::unique_ptr<devices::PdfDevice> pdf;
#endif
    DeviceDriver* device = &counter;
    try {
        if (streamed) {
            // At the image's own size every cell is drawn, row after row:
            // stream them rather than hold an image of any size.
            pending->Opening([&] {
                rows = std::make_unique<devices::PngRowDevice>(area, pending->path(), o.smallPng,
                                                               metadata);
                return true;
            });
            device = rows ? static_cast<DeviceDriver*>(rows.get()) : &counter;
        } else if (o.strokes) {
#if defined(READIMAGE_HAVE_PDF_STROKES)
            pdf = std::make_unique<devices::PdfDevice>(area, form, false);
            device = pdf.get();
#endif
        } else if (o.output != Output::Count) {
            canvas = std::make_unique<devices::CanvasDevice>(area, form);
            device = canvas.get();
        }
    } catch (const std::exception&) {  // bad_alloc or length_error from the canvas
        return said->Fail(kRefused, "the output area is too large to hold in memory");
    }

    int drawn = 0;
    {
        std::optional<devices::ProgressDevice> progress;
        DeviceDriver* target = device;
        if (progressShown) {
            progress.emplace(device, static_cast<std::uint64_t>(expected), stderr);
            target = &*progress;
        }
        // The file opened above, not opened again by name.
        drawn =
            image.DrawOpened(target, boxWidth, boxHeight, o.originX, o.originY, native, options);
    }
    // A damaged file is drawn to its end, its unreadable rows black: the
    // output is kept, with a warning and a status of its own.
    const bool damaged = image.GetLastReason() == readimage::Reason::Damaged;
    if (drawn != 1 && !damaged) {
        return said->Fail(kRefused, job.name + ": " + Why(image));
    }
    const int status = damaged ? said->Fail(kDamaged, job.name + ": " + Why(image)) : kOk;
    if (drawn == 1 && *image.GetLastReasonDetail() != '\0') {
        said->Fail(kOk, job.name + ": " + image.GetLastReasonDetail());  // drawn as stored
    }

    std::string error;
    if (o.output == Output::Count) {
        std::fputs(counter.Report().c_str(), stdout);
        return status;
    }
    bool written = false;
    if (canvas) {
        devices::WriteSettings settings;
        settings.kind = o.output == Output::Tiff   ? devices::FileKind::Tiff
                        : o.output == Output::Jpeg ? devices::FileKind::Jpeg
                        : o.output == Output::Webp ? devices::FileKind::Webp
                        : o.output == Output::Pdf  ? devices::FileKind::Pdf
                                                   : devices::FileKind::Png;
        settings.whole = o.origin;
        settings.smallPng = o.smallPng;
        settings.metadata = metadata;
        settings.quality =
            o.quality != 0 ? o.quality
            : o.output == Output::Jpeg || (o.output == Output::Pdf && !o.lossless && lossySource &&
                                           form == devices::ColourForm::Light)
                ? kDefaultJpegQuality
                : 0;
        written =
            pending->Opening([&] { return canvas->Write(pending->path(), settings, &error); });
    } else if (rows) {
        written = rows->Finish(&error);
    }
#if defined(READIMAGE_HAVE_PDF_STROKES)
    if (pdf) {
        written = pending->Opening([&] { return pdf->Write(pending->path(), &error); });
    }
#endif
    if (!written) {
        return said->Fail(kOutputFailed, job.out + ": " + error);
    }
    if (toStdout) {
        return CopyToStdout(pending->path())
                   ? status
                   : said->Fail(kOutputFailed, "cannot write standard output");
    }
    if (!pending->Commit()) {
        return said->Fail(kOutputFailed, job.out + ": cannot write: " + std::strerror(errno));
    }
    return status;
}

// The last part of a path, without its extension.
std::string BaseName(const std::string& path) {
#if defined(_WIN32)
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.rfind('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Stem(const std::string& path) {
    const std::string name = BaseName(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Each FILE's output in `folder`, the same on every run: NAME.EXT, NAME the
// file's name without its extension; where FILEs share that NAME (a phone's
// IMG_1.HEIC and IMG_1.JPG), each keeps its own extension in it
// (IMG_1.HEIC.EXT, IMG_1.JPG.EXT); where they share the whole name too (one
// in each of two folders), the later ones are numbered in the order given
// (x.png.EXT, x.png-2.EXT).
std::vector<std::string> OutputsIn(const std::string& folder, const std::vector<std::string>& files,
                                   const char* extension) {
    std::map<std::string, int> stems;
    for (const std::string& file : files) {
        ++stems[Stem(file)];
    }
    std::vector<std::string> outputs;
    std::set<std::string> taken;
    for (const std::string& file : files) {
        const std::string name = stems[Stem(file)] > 1 ? BaseName(file) : Stem(file);
        std::string out = folder + "/" + name + "." + extension;
        for (int n = 2; !taken.insert(out).second; ++n) {
            out = folder + "/" + name + "-" + std::to_string(n) + "." + extension;
        }
        outputs.push_back(out);
    }
    return outputs;
}

// Each FILE into the folder, on every core; each failure in one line as it
// ends, and the worst status.
int ShowInFolder(const ShowOptions& o) {
    std::string folder = o.out;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) {
        folder.pop_back();
    }
    if (!IsFolder(folder)) {
        return Fail(kOutputFailed, o.out + ": no such folder");
    }
    std::vector<Source> sources;
    std::string unread;
    if (!Sources(o.files, o.recursive, &sources, &unread)) {
        return Fail(kRefused, unread + ": the folder cannot be read");
    }
    // Checked whole before anything is drawn: no output may be an input
    // (another drawing may be reading it).
    std::set<std::string> inputs;
    for (const Source& source : sources) {
        if (const auto key = FileKey(source.path)) {
            inputs.insert(*key);
        }
    }
    // Each output folder's names are given by one rule, whatever the
    // other folders hold.
    std::map<std::string, std::vector<std::size_t>> byFolder;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        byFolder[sources[i].under].push_back(i);
    }
    std::vector<Job> jobs(sources.size());
    for (const auto& [under, members] : byFolder) {
        const std::string into = under.empty() ? folder : folder + "/" + under;
        std::vector<std::string> names;
        for (const std::size_t i : members) {
            names.push_back(sources[i].path);
        }
        const std::vector<std::string> outputs = OutputsIn(into, names, ExtensionOf(o.output));
        for (std::size_t k = 0; k < members.size(); ++k) {
            const Source& source = sources[members[k]];
            jobs[members[k]] =
                Job{source.path, source.path, outputs[k], source.walked, under.empty() ? "" : into};
        }
    }
    for (const Job& job : jobs) {
        const auto key = FileKey(job.out);
        if (key && inputs.count(*key) != 0) {
            return Usage(job.name + " would be drawn into " + job.out + ", which is an input");
        }
    }

    const bool terminal = StderrIsTerminal();
    const auto start = std::chrono::steady_clock::now();
    std::mutex speaking;
    std::size_t done = 0;
    bool progressShown = false;
    int worst = kOk;
    std::atomic<std::size_t> next{0};
    MemoryShare memory(static_cast<double>(kMaxCanvasBytes));
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t count =
        std::min<std::size_t>({cores, jobs.size(), static_cast<std::size_t>(kMaxPending)});
    const auto work = [&] {
        BlockEndingSignals();  // the main thread takes them, and cleans up
        // Files drawn side by side are each decoded on their own thread: the
        // batch keeps the cores busy already, and a file split across them
        // would only add work (finding where a JPEG's rows begin, for one)
        // and hold its rows in waves.
        if (count > 1) {
            CPLSetThreadLocalConfigOption("GDAL_NUM_THREADS", "1");
        }
        for (std::size_t i; (i = next++) < jobs.size();) {
            Said said;
            int status = kRefused;
            try {
                status = Render(o, jobs[i], false, &memory, &said);
            } catch (const std::exception& e) {
                status = said.Fail(kRefused, jobs[i].name + ": " + e.what());
            }
            std::lock_guard<std::mutex> lock(speaking);
            if (progressShown && !said.lines.empty()) {
                std::fputs("\r\033[K", stderr);  // the progress line gives way
            }
            std::fputs(said.lines.c_str(), stderr);
            worst = Severity(status) > Severity(worst) ? status : worst;
            ++done;
            if (terminal && (progressShown ||
                             std::chrono::steady_clock::now() - start > std::chrono::seconds(1))) {
                std::fprintf(stderr, "\rreadimage: %zu of %zu files", done, jobs.size());
                std::fflush(stderr);
                progressShown = true;
            }
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < count; ++t) {
        workers.emplace_back(work);
    }
    for (std::thread& t : workers) {
        t.join();
    }
    if (progressShown) {
        std::fputs("\n", stderr);
    }
    return worst;
}

}  // namespace

int Show(const std::vector<std::string>& args) {
    ShowOptions o;
    if (const auto error = ParseShow(args, &o)) {
        return Usage(*error);
    }
    if (o.toFolder) {
        return ShowInFolder(o);
    }
    Job job{o.files[0], o.files[0], o.out, false, ""};
    std::unique_ptr<PendingOutput> input;
    if (job.input == "-") {
        std::string error;
        input = KeepStandardInput(&error);
        if (!input) {
            return Fail(kRefused, error);
        }
        job.input = input->path();
        job.name = "standard input";
    } else if (o.output != Output::Count && job.out != "-" && SameFile(job.input, job.out)) {
        return Usage("-o " + job.out + " is the input file itself");
    }
    Said said;
    const int status = Render(o, job, StderrIsTerminal(), nullptr, &said);
    std::fputs(said.lines.c_str(), stderr);
    return status;
}

}  // namespace cli
