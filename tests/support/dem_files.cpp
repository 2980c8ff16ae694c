/*
 * Builds rasters in GDAL's memory driver, places them on the ground and writes them to disk in a
 * file format. One handle goes through memory_dataset, place_dataset and copy_as in that order.
 * copy_as looks up its driver without registering any, relying on memory_dataset having done so.
 */
#include "tests/support/dem_files.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <mutex>

namespace quarlen::test {

void register_gdal_drivers() {
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
}

std::string wkt_of_epsg(int code) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, code);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    std::string text = wkt ? wkt : "";
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    return text;
}

GDALDatasetH memory_dataset(int width, int height, int gdal_type, const std::function<double(int, int)>& value) {
    register_gdal_drivers();
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 1, static_cast<GDALDataType>(gdal_type), nullptr);
    // Rows are handed over as doubles and GDAL converts them to the band's type, so 40000 in a
    // GDT_Int16 band becomes 32767.
    std::vector<double> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) row[std::size_t(x)] = value(x, y);
        if (GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Float64, 0,
                         0) != CE_None)
            return nullptr;
    }
    return dataset;
}

void place_dataset(GDALDatasetH dataset, const std::vector<double>& geotransform, int epsg, double no_data) {
    std::vector<double> transform = geotransform;
    GDALSetGeoTransform(dataset, transform.data());
    // Code 0 leaves the dataset without a coordinate system.
    if (epsg != 0) GDALSetProjection(dataset, wkt_of_epsg(epsg).c_str());
    GDALSetRasterNoDataValue(GDALGetRasterBand(dataset, 1), no_data);
}

bool copy_as(const char* driver, GDALDatasetH source, const std::string& path, std::vector<const char*> options,
             std::string* problem) {
    // GDAL reads options up to a null pointer; the by-value vector keeps the caller's list
    // unchanged.
    options.push_back(nullptr);
    GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName(driver), path.c_str(), source, FALSE,
                                       const_cast<char**>(options.data()), nullptr, nullptr);
    if (!copy) {
        if (problem) *problem = CPLGetLastErrorMsg();
        return false;
    }
    // Closing flushes the file to disk; the source stays open.
    GDALClose(copy);
    return true;
}

}  // namespace quarlen::test
