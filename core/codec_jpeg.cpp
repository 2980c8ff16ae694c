// JPEG through libjpeg(-turbo), strictly: every corrupt-data warning libjpeg raises ("Corrupt JPEG
// data: ... extraneous bytes", "Premature end of JPEG file", a bad Huffman code) refuses the file,
// where a lenient decoder would fill the damage with grey. The colour conversion is libjpeg's own
// (integer DCT, fancy upsampling), as Qt's JPEG plugin uses it, so good files read the same.

// jpeglib.h uses size_t and FILE without including their headers.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <vector>

#include "core/heightmap_io.h"
#include "core/internal/image_codecs.h"

namespace quarlen::codec {
namespace {

constexpr std::size_t INPUT_CHUNK = 64 * 1024;

// libjpeg's state beside ours: the longjmp target, the first problem, the file and its buffer.
struct JpegReader {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    std::jmp_buf jump{};
    char problem[JMSG_LENGTH_MAX] = {};
    ByteSource* file = nullptr;
    std::vector<JOCTET> buffer = std::vector<JOCTET>(INPUT_CHUNK);
    bool read_failed = false;
    int unsupported_components = 0;  // set when the colour components are none we convert
    bool header_reported = false;    // on_header has been called
};

JpegReader& reader_of(j_common_ptr cinfo) { return *static_cast<JpegReader*>(cinfo->client_data); }

[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
    JpegReader& reader = reader_of(cinfo);
    if (reader.problem[0] == '\0') (*cinfo->err->format_message)(cinfo, reader.problem);
    std::longjmp(reader.jump, 1);
}

// Level -1 is a warning about corrupt data: treated as an error. Other levels are trace messages.
void on_jpeg_message(j_common_ptr cinfo, int level) {
    if (level < 0) on_jpeg_error(cinfo);
}

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

// Hands libjpeg the next chunk of the file. At the end of the data libjpeg is given a fake end
// marker (its usual convention) with the warning that the file ends too early, which stops reading.
boolean fill_input_buffer(j_decompress_ptr cinfo) {
    JpegReader& reader = reader_of(reinterpret_cast<j_common_ptr>(cinfo));
    const std::int64_t got = reader.file->read(reader.buffer.data(), INPUT_CHUNK);
    if (got > 0) {
        reader.source.next_input_byte = reader.buffer.data();
        reader.source.bytes_in_buffer = static_cast<std::size_t>(got);
        return TRUE;
    }
    if (got < 0) reader.read_failed = true;
    WARNMS(cinfo, JWRN_JPEG_EOF);
    static const JOCTET fake_end[2] = {0xFF, JPEG_EOI};
    reader.source.next_input_byte = fake_end;
    reader.source.bytes_in_buffer = 2;
    return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr& source = *cinfo->src;
    while (count > static_cast<long>(source.bytes_in_buffer)) {
        count -= static_cast<long>(source.bytes_in_buffer);
        source.bytes_in_buffer = 0;
        (*source.fill_input_buffer)(cinfo);
    }
    if (count > 0) {
        source.next_input_byte += count;
        source.bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

void attach(JpegReader& reader, ByteSource& file) {
    reader.file = &file;
    reader.cinfo.err = jpeg_std_error(&reader.errors);
    reader.errors.error_exit = on_jpeg_error;
    reader.errors.emit_message = on_jpeg_message;
    reader.cinfo.client_data = &reader;
    reader.source.init_source = init_source;
    reader.source.fill_input_buffer = fill_input_buffer;
    reader.source.skip_input_data = skip_input_data;
    reader.source.resync_to_restart = jpeg_resync_to_restart;
    reader.source.term_source = term_source;
}

const char* jpeg_mode_name(int components) {
    switch (components) {
        case 1:
            return "L";
        case 3:
            return "RGB";
        case 4:
            return "CMYK";
    }
    return "";
}

// The fewest bytes of entropy-coded data that can hold every block of the image. Huffman coding
// spends at least one bit on each 8 x 8 block of a component (its DC difference), so the component
// with the most blocks sets the bound. Arithmetic coding can spend far less than a bit on a block of
// a flat image, so it has no useful bound: the pixel cap limits those files.
long long smallest_huffman_data(const jpeg_decompress_struct& cinfo) {
    if (cinfo.arith_code) return 0;
    long long most_blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        most_blocks = std::max(most_blocks, static_cast<long long>(comp.width_in_blocks) * comp.height_in_blocks);
    }
    return most_blocks / 8;
}

// Adobe CMYK JPEGs hold inverted inks; this is the conversion Qt's JPEG plugin applies.
void cmyk_row_to_rgb(const JSAMPLE* cmyk, int width, std::uint8_t* rgb) {
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned k = cmyk[3];
        rgb[0] = static_cast<std::uint8_t>(k * cmyk[0] / 255);
        rgb[1] = static_cast<std::uint8_t>(k * cmyk[1] / 255);
        rgb[2] = static_cast<std::uint8_t>(k * cmyk[2] / 255);
    }
}

// Row buffers of the decoder; they belong to the caller because a longjmp skips destructors.
struct JpegRows {
    std::vector<JSAMPLE> decoded;   // one row as libjpeg delivers it
    std::vector<std::uint8_t> rgb;  // one CMYK row converted to RGB
};

// Nothing after setjmp owns an object with a destructor: the grid and the row buffers are the
// caller's. Returns false with reader.problem or reader.unsupported_components set.
bool run_jpeg_decode(JpegReader& reader, const std::string& path, const HeaderFn& on_header, Gray8Grid& grey,
                     JpegRows& rows) {
    jpeg_decompress_struct& cinfo = reader.cinfo;
    if (setjmp(reader.jump)) return false;
    jpeg_create_decompress(&cinfo);
    cinfo.src = &reader.source;
    // libjpeg's own buffers (a progressive file keeps every coefficient) stay within the read budget.
    cinfo.mem->max_memory_to_use = static_cast<long>(MAX_DECODED_BYTES);
    jpeg_read_header(&cinfo, TRUE);

    const char* mode = jpeg_mode_name(cinfo.num_components);
    if (*mode == '\0') {
        reader.unsupported_components = cinfo.num_components;
        return false;
    }
    const int width = static_cast<int>(cinfo.image_width);
    const int height = static_cast<int>(cinfo.image_height);
    reader.header_reported = true;
    on_header({mode, width, height});  // may throw: nothing above needs unwinding
    check_compressed_size(reader.file->size(), smallest_huffman_data(cinfo), width, height, path);

    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : cinfo.num_components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_start_decompress(&cinfo);
    grey = Gray8Grid(height, width);
    rows.decoded.resize(std::size_t(width) * cinfo.output_components);
    rows.rgb.resize(std::size_t(width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW target[1] = {cinfo.output_components == 1 ? grey.row(y) : rows.decoded.data()};
        if (jpeg_read_scanlines(&cinfo, target, 1) != 1) continue;
        if (cinfo.output_components == 3) {
            luma_of_pixels(rows.decoded.data(), std::size_t(width), 3, grey.row(y));
        } else if (cinfo.output_components == 4) {
            cmyk_row_to_rgb(rows.decoded.data(), width, rows.rgb.data());
            luma_of_pixels(rows.rgb.data(), std::size_t(width), 3, grey.row(y));
        }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

}  // namespace

GreySamples decode_jpeg(ByteSource& file, const std::string& path, const HeaderFn& on_header) {
    JpegReader reader;
    attach(reader, file);
    Gray8Grid grey;
    JpegRows rows;
    bool decoded = false;
    try {
        decoded = run_jpeg_decode(reader, path, on_header, grey, rows);
    } catch (...) {
        jpeg_destroy_decompress(&reader.cinfo);
        throw;
    }
    // A file that breaks off between its frame header and its first scan still names its layout.
    const ImageHeader frame{jpeg_mode_name(reader.cinfo.num_components), int(reader.cinfo.image_width),
                            int(reader.cinfo.image_height)};
    jpeg_destroy_decompress(&reader.cinfo);
    if (!decoded) {
        if (!reader.header_reported && !frame.mode.empty() && frame.width > 0 && frame.height > 0) on_header(frame);
        if (reader.unsupported_components != 0)
            fail_read(path, "unsupported JPEG layout (" + std::to_string(reader.unsupported_components) +
                                " colour components)");
        if (reader.read_failed) fail_read(path, "the file could not be read" + error_suffix(file.error()));
        fail_read(path, std::string("the JPEG data is truncated or corrupt (") + reader.problem + ")");
    }
    return grey;
}

}  // namespace quarlen::codec
