// The GDAL module: elevation models read with GDAL, header first. Built as its own library and opened
// by quarlen_core on first use (core/internal/gdal_module.h).
//
// GDAL's environment is fixed here, once, before the first file: only the drivers of local raster
// elevation formats are registered and allowed; no directory is listed when a file is opened (the
// sidecars of the file are looked up by name); no ".aux.xml" is read or written beside the user's
// file; PROJ never goes to the network for grids; the block cache is bounded. Paths into GDAL's
// virtual file systems (/vsicurl/, /vsis3/, ...) are refused: the program gives GDAL regular files
// only, or bytes it copies into GDAL's memory file system itself.

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_frmts.h>
#include <ogr_srs_api.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <type_traits>
#include <vector>

#include "core/internal/gdal_module.h"

namespace quarlen::codec {
namespace {

// The drivers GDAL may use: local raster formats of elevation models, none of which reaches the
// network or opens files other than its own sidecars.
const char* const ALLOWED_DRIVERS[] = {"GTiff", "SRTMHGT", "AAIGrid", "GRASSASCIIGrid", "HFA", "EHdr",
                                       "ENVI",  "USGSDEM", "BT",      nullptr};

// Formats that store every cell uncompressed (the file holds at least cells x sample bytes), and text
// formats (at least one character per cell).
bool is_raw_driver(const std::string& driver) {
    return driver == "SRTMHGT" || driver == "EHdr" || driver == "ENVI" || driver == "BT";
}
bool is_text_driver(const std::string& driver) {
    return driver == "AAIGrid" || driver == "GRASSASCIIGrid" || driver == "USGSDEM";
}

void set_up_gdal() {
    // No directory listing on open: sidecars are looked up by their names.
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "TRUE");
    // No ".aux.xml" beside the user's file, read or written.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    // The network file systems open nothing (a second fence: no allowed driver names a remote file).
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", ".quarlen-no-network");
    CPLSetConfigOption("GDAL_HTTP_TIMEOUT", "1");
    CPLSetConfigOption("PROJ_NETWORK", "OFF");
    OSRSetPROJEnableNetwork(FALSE);
    // One thread, a bounded block cache (megabytes).
    CPLSetConfigOption("GDAL_NUM_THREADS", "1");
    GDALSetCacheMax64(64LL * 1024 * 1024);
    GDALRegister_GTiff();
    GDALRegister_SRTMHGT();
    GDALRegister_AAIGrid();
    GDALRegister_GRASSASCIIGrid();
    GDALRegister_HFA();
    GDALRegister_EHdr();
    GDALRegister_ENVI();
    GDALRegister_USGSDEM();
    GDALRegister_BT();
}

// Keeps the first error GDAL reports while one file is read; warnings are dropped.
struct ErrorCapture {
    std::string first;
    ErrorCapture() { CPLPushErrorHandlerEx(keep, this); }
    ~ErrorCapture() { CPLPopErrorHandler(); }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    static void CPL_STDCALL keep(CPLErr level, CPLErrorNum, const char* message) {
        auto* self = static_cast<ErrorCapture*>(CPLGetErrorHandlerUserData());
        if (level >= CE_Failure && self->first.empty() && message) self->first = message;
    }
    std::string problem(const char* fallback) const { return first.empty() ? fallback : fallback + (": " + first); }
};

struct DatasetCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};

// Bytes held in GDAL's memory file system under a name of their own, removed with this object.
class MemoryFile {
public:
    MemoryFile(ByteSource& file, const std::string& name) {
        static std::atomic<unsigned> counter{0};
        const std::string base = name.substr(name.find_last_of('/') + 1);
        path_ = "/vsimem/quarlen-" + std::to_string(counter++) + "/" + (base.empty() ? "input" : base);
        const std::int64_t size = file.size();
        auto* bytes = static_cast<GByte*>(VSIMalloc(static_cast<std::size_t>(size > 0 ? size : 1)));
        if (!bytes) return;
        file.seek(0);
        if (!file.read_exactly(bytes, size)) {
            VSIFree(bytes);
            return;
        }
        VSILFILE* handle = VSIFileFromMemBuffer(path_.c_str(), bytes, static_cast<vsi_l_offset>(size), TRUE);
        if (!handle) {
            VSIFree(bytes);
            return;
        }
        VSIFCloseL(handle);
        ok_ = true;
    }
    ~MemoryFile() {
        if (ok_) VSIUnlink(path_.c_str());
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool ok_ = false;
};

// Metres per unit of a height unit as GDAL reports it ("m", "metre", "ft", "US survey foot", ...);
// an empty or unknown unit is taken as metres, as elevation models almost always are.
double metres_per_height_unit(const char* unit) {
    const std::string u = unit ? unit : "";
    if (u == "ft" || u == "foot" || u == "feet" || u == "international foot") return 0.3048;
    if (u == "US survey foot" || u == "us-ft" || u == "ftUS") return 1200.0 / 3937.0;
    return 1.0;
}

// The cell size in metres from the geotransform and the coordinate system: a geographic system's
// degrees are turned into metres on its ellipsoid at the map's middle latitude (the radii of
// curvature along the meridian and along the parallel); a projected system's units by its linear
// unit. Left at 0 when the file has no geotransform or no coordinate system.
void find_cell_size(GDALDatasetH dataset, int width, int height, ElevationFacts& facts) {
    double gt[6];
    if (GDALGetGeoTransform(dataset, gt) != CE_None) return;
    OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset);
    if (!srs) return;
    const double step_x = std::hypot(gt[1], gt[4]);  // one column along, one row down
    const double step_y = std::hypot(gt[2], gt[5]);
    if (OSRIsGeographic(srs)) {
        OGRErr error = OGRERR_NONE;
        const double a = OSRGetSemiMajor(srs, &error);
        const double inverse_flattening = OSRGetInvFlattening(srs, &error);
        const double f = inverse_flattening > 0 ? 1.0 / inverse_flattening : 0.0;
        const double e2 = f * (2.0 - f);
        const double degree = M_PI / 180.0;
        const double middle_lat = (gt[3] + 0.5 * width * gt[4] + 0.5 * height * gt[5]) * degree;
        const double s = std::sin(middle_lat);
        const double w = std::sqrt(1.0 - e2 * s * s);
        const double along_parallel = a / w * std::cos(middle_lat);  // metres per radian of longitude
        const double along_meridian = a * (1.0 - e2) / (w * w * w);  // metres per radian of latitude
        facts.cell_x_m = step_x * degree * along_parallel;
        facts.cell_y_m = step_y * degree * along_meridian;
        facts.geographic = true;
        return;
    }
    if (OSRIsProjected(srs) || OSRIsLocal(srs)) {
        const double metres_per_unit = OSRGetLinearUnits(srs, nullptr);
        facts.cell_x_m = step_x * metres_per_unit;
        facts.cell_y_m = step_y * metres_per_unit;
    }
}

long long smallest_file_bytes(const ElevationFacts& facts, const std::string& path, long long cells,
                              GDALDataType type) {
    const bool zipped = path.size() > 4 && path.compare(path.size() - 4, 4, ".zip") == 0;
    if (is_raw_driver(facts.driver) && !zipped) return cells * GDALGetDataTypeSizeBytes(type);
    if (is_text_driver(facts.driver)) return cells;
    return cells / CELLS_PER_BYTE_AT_BEST;
}

bool usable_type(GDALDataType type) {
    return type != GDT_Unknown && !GDALDataTypeIsComplex(type) && GDALGetDataTypeSizeBytes(type) > 0;
}

std::string read_open_dataset(GDALDatasetH dataset, const std::string& path, const HeaderFn& on_header,
                              HeightSink& sink, ElevationFacts& facts, const ErrorCapture& errors) {
    if (GDALGetRasterCount(dataset) < 1) return "the file holds no raster band";
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    const int width = GDALGetRasterXSize(dataset);
    const int height = GDALGetRasterYSize(dataset);
    const GDALDataType type = GDALGetRasterDataType(band);
    if (!usable_type(type)) return "the heights are of a sample type that cannot be read";
    facts.driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset));
    int block_x = 0, block_y = 0;
    GDALGetBlockSize(band, &block_x, &block_y);
    facts.largest_block_bytes = static_cast<long long>(block_x) * block_y * GDALGetDataTypeSizeBytes(type);
    facts.smallest_file_bytes = smallest_file_bytes(facts, path, static_cast<long long>(width) * height, type);
    int has_no_data = 0;
    const double no_data = GDALGetRasterNoDataValue(band, &has_no_data);
    facts.has_no_data = has_no_data != 0;
    find_cell_size(dataset, width, height, facts);

    on_header({GDALGetDataTypeName(type), width, height});

    float* heights = sink.heights(width, height);
    if (GDALRasterIO(band, GF_Read, 0, 0, width, height, heights, width, height, GDT_Float32, 0, 0) != CE_None)
        return errors.problem("the heights could not be read");
    int has_scale = 0, has_offset = 0;
    const double scale = GDALGetRasterScale(band, &has_scale);
    const double offset = GDALGetRasterOffset(band, &has_offset);
    const double metres = metres_per_height_unit(GDALGetRasterUnitType(band));
    // The no-data value compared as the file's samples were turned into floats.
    const float no_data_float = static_cast<float>(no_data);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i) {
        const float v = heights[i];
        if ((has_no_data && (v == no_data_float || (std::isnan(no_data) && std::isnan(v)))) || !std::isfinite(v)) {
            heights[i] = std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        heights[i] = static_cast<float>((v * (has_scale ? scale : 1.0) + (has_offset ? offset : 0.0)) * metres);
    }
    return {};
}

bool names_virtual_file_system(const std::string& path) { return path.rfind("/vsi", 0) == 0; }

}  // namespace
}  // namespace quarlen::codec

extern "C" std::string quarlen_decode_with_gdal(const std::string& path, quarlen::ByteSource& file, bool in_memory,
                                                const quarlen::codec::HeaderFn& on_header,
                                                quarlen::codec::HeightSink& sink,
                                                quarlen::codec::ElevationFacts& facts) {
    using namespace quarlen::codec;
    static std::once_flag set_up;
    std::call_once(set_up, set_up_gdal);
    std::unique_ptr<MemoryFile> memory;
    std::string open_path = path;
    if (in_memory) {
        memory = std::make_unique<MemoryFile>(file, path);
        if (!memory->ok()) return "the file could not be read into memory";
        open_path = memory->path();
    } else if (names_virtual_file_system(path)) {
        return "a path into GDAL's virtual file systems is not read";
    }
    const ErrorCapture errors;
    std::unique_ptr<void, DatasetCloser> dataset(
        GDALOpenEx(open_path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, ALLOWED_DRIVERS, nullptr, nullptr));
    if (!dataset) return errors.problem("not an elevation model that can be read");
    return read_open_dataset(dataset.get(), path, on_header, sink, facts, errors);
}

// The exported function has the type the program looks it up as.
static_assert(std::is_same_v<decltype(&quarlen_decode_with_gdal), quarlen::codec::GdalDecodeFn>);
