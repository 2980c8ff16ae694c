#pragma once
// Elevation-model fixtures made with GDAL's own API (the test programs that use them link GDAL).

#include <functional>
#include <string>
#include <vector>

// GDAL's handle types, without its headers.
typedef void* GDALDatasetH;

namespace quarlen::test {

// Registers GDAL's drivers in the test program (once).
void register_gdal_drivers();

// The well-known text of an EPSG coordinate system (4326: longitude and latitude; 32633: UTM 33 N).
std::string wkt_of_epsg(int code);

// A one-band dataset in memory of GDAL data type `gdal_type` (GDT_Int16, GDT_Float32, ...), filled
// from value(x, y); the caller closes it with GDALClose.
GDALDatasetH memory_dataset(int width, int height, int gdal_type, const std::function<double(int, int)>& value);

// Sets where the dataset lies: its geotransform and coordinate system, and its no-data value.
void place_dataset(GDALDatasetH dataset, const std::vector<double>& geotransform, int epsg, double no_data);

// Writes the dataset as a file of GDAL's `driver` ("GTiff", "AAIGrid", "SRTMHGT"); false when GDAL
// refuses (its message in `problem`).
bool copy_as(const char* driver, GDALDatasetH source, const std::string& path, std::vector<const char*> options,
             std::string* problem = nullptr);

}  // namespace quarlen::test
