/*
 * Asks for the settings of an engine export, keeps the last answers in the program's stored
 * settings and writes the files on a worker. EngineExportFlow::start copies the map and its masks,
 * gets a choice through the dialog seam, plans the export so that bad settings are refused early,
 * and passes the copies to run. The worker's lines come back through the job channel; running_ is
 * set before the job is handed over and cleared by its finish hook. The store and the dialog both
 * keep an engine as its engine_name and turn it back with engine_from_name, so the two functions
 * have to stay inverse to each other.
 */
#include "ui/export_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/failure_text.h"
#include "ui/dialogs.h"
#include "ui/worker_job.h"

namespace quarlen {
namespace {

using engine::Engine;

// The dialog lists the engines in this order; an engine left out here could not be picked.
constexpr Engine ENGINES[] = {Engine::unity, Engine::unreal, Engine::godot, Engine::generic};
// Reading and writing open the same group; under another name the choices stored so far would not
// be found and the defaults would come back.
constexpr const char* kGroup = "export";

// A QSettings cannot be copied; returning it works because C++17 builds the temporary directly in
// the caller's variable.
QSettings program_settings() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Quarlen", "quarlen"); }

// The limits come from the same spec that sets a number field's range, so the tooltip and the
// values the field takes agree.
QString tip(const SettingSpec& spec) {
    return QString::fromUtf8(spec.tooltip) + "\nRange: " + QString::fromStdString(setting_number(spec.min)) + " to " +
           QString::fromStdString(setting_number(spec.max));
}

// A spin box starts with the range 0 to 99 and setValue clamps to the range, so the range has to
// be set first. A stored value beyond the spec's limits therefore starts at the nearest limit.
QSpinBox* whole_field(const SettingSpec& spec, int value, const char* name) {
    auto* field = new QSpinBox;
    field->setObjectName(name);
    field->setRange(static_cast<int>(spec.min), static_cast<int>(spec.max));
    field->setValue(value);
    field->setToolTip(tip(spec));
    return field;
}

QDoubleSpinBox* real_field(const SettingSpec& spec, double value, int decimals, const char* name) {
    auto* field = new QDoubleSpinBox;
    field->setObjectName(name);
    // Decimals come before range and value because the box rounds both to them: a world size of
    // 4.032 km set at the default two decimals would become 4.03 and stay so.
    field->setDecimals(decimals);
    field->setRange(spec.min, spec.max);
    field->setValue(value);
    field->setToolTip(tip(spec));
    return field;
}

QCheckBox* switch_field(const QString& text, bool on, const char* name, const QString& tooltip) {
    auto* box = new QCheckBox(text);
    box->setObjectName(name);
    box->setChecked(on);
    box->setToolTip(tooltip);
    return box;
}

// The file filter of the engine's heightmap formats ("Unreal heightmap (*.png *.r16)").
QStringList heightmap_filters(Engine engine) {
    QString patterns;
    // Extensions carry their own dot, so each needs just the star before it; the space is left out
    // before the first one.
    for (const std::string& extension : engine::accepted_extensions(engine))
        patterns += (patterns.isEmpty() ? "*" : " *") + QString::fromStdString(extension);
    QString name = QString::fromUtf8(engine::engine_name(engine));
    // Needs a name of at least one character. Only this copy is capitalised; the combo box and the
    // store keep the name as engine_name spells it.
    name[0] = name[0].toUpper();
    return {name + " heightmap (" + patterns + ")"};
}

}  // namespace

// Each value has its own default, so a store that lacks some keys still gives a full choice. The
// order of the reads matters: the default size depends on the engine, and the default world size
// on the size.
ExportChoice remembered_export_choice(int map_size) {
    ExportChoice choice;
    engine::ExportSettings& s = choice.settings;
    QSettings stored = program_settings();
    stored.beginGroup(kGroup);
    // A stored name that matches no engine counts as Unity instead of failing.
    s.engine =
        engine::engine_from_name(stored.value("engine", "unity").toString().toStdString()).value_or(Engine::unity);
    // A stored size wins even when the map at hand has another size; map_size only matters while
    // none is stored.
    s.size = stored.value("size", engine::nearest_accepted_size(s.engine, map_size)).toInt();
    s.tile_columns = stored.value("tile_columns", 1).toInt();
    s.tile_rows = stored.value("tile_rows", 1).toInt();
    s.height_range_m = stored.value("height_range_m", engine::HEIGHT_RANGE_SETTING.initial).toDouble();
    // Samples are the corners of cells, so there is one cell fewer than samples: 1025 samples at
    // one metre a cell span 1024 m, which gives 1.024 km.
    s.world_size_km = stored.value("world_size_km", (s.size - 1) / 1000.0).toDouble();
    s.flip_y = stored.value("flip_y", false).toBool();
    s.normal_map = stored.value("normal_map", false).toBool();
    s.masks = stored.value("masks", false).toBool();
    choice.path = stored.value("path").toString();
    return choice;
}

// The keys must be spelled as remembered_export_choice reads them, or a value would quietly come
// back as its default. The lowest height is not stored, because it belongs to one elevation model
// and ask_choice sets it anew for the next.
void remember_export_choice(const ExportChoice& choice) {
    const engine::ExportSettings& s = choice.settings;
    QSettings stored = program_settings();
    stored.beginGroup(kGroup);
    stored.setValue("engine", engine::engine_name(s.engine));
    stored.setValue("size", s.size);
    stored.setValue("tile_columns", s.tile_columns);
    stored.setValue("tile_rows", s.tile_rows);
    stored.setValue("height_range_m", s.height_range_m);
    stored.setValue("world_size_km", s.world_size_km);
    stored.setValue("flip_y", s.flip_y);
    stored.setValue("normal_map", s.normal_map);
    stored.setValue("masks", s.masks);
    stored.setValue("path", choice.path);
}

// The fields are made without a parent and become the dialog's children when the layout is set at
// the end. Whether the settings fit together is not checked here but by the plan that
// EngineExportFlow::start makes afterwards.
ExportDialog::ExportDialog(QWidget* parent, const engine::ExportSettings& initial) : QDialog(parent) {
    setWindowTitle("Export for Engine");
    setObjectName("export_dialog");
    auto* form = new QFormLayout;

    engine_ = new QComboBox;
    engine_->setObjectName("export_engine");
    for (Engine engine : ENGINES) engine_->addItem(engine::engine_name(engine));
    engine_->setCurrentText(engine::engine_name(initial.engine));
    engine_->setToolTip("The engine the map is for: the sizes it accepts, its file format and its normal maps.");
    form->addRow("Engine", engine_);

    size_ = new QComboBox;
    size_->setObjectName("export_size");
    size_->setToolTip(tip(engine::EXPORT_SIZE_SETTING));
    form->addRow(engine::EXPORT_SIZE_SETTING.label, size_);
    // The sizes are filled by a direct call, since the engine was selected before the signal was
    // connected. Connecting earlier would fail: the first addItem already changes the current
    // text, and show_sizes_of would run while size_ is still null.
    show_sizes_of(initial.engine, initial.size);
    connect(engine_, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        const auto engine = engine::engine_from_name(name.toStdString());
        // The size on show is carried over to the new engine. It is read as an argument, before
        // show_sizes_of clears the list it comes from.
        if (engine) show_sizes_of(*engine, size_->currentText().toInt());
    });

    tile_columns_ = whole_field(engine::TILE_COLUMNS_SETTING, initial.tile_columns, "export_tile_columns");
    tile_rows_ = whole_field(engine::TILE_ROWS_SETTING, initial.tile_rows, "export_tile_rows");
    form->addRow(engine::TILE_COLUMNS_SETTING.label, tile_columns_);
    form->addRow(engine::TILE_ROWS_SETTING.label, tile_rows_);
    // One decimal allows tenths of a metre here; the three decimals of the world size are whole
    // metres, which the default of one metre a cell needs.
    height_range_ = real_field(engine::HEIGHT_RANGE_SETTING, initial.height_range_m, 1, "export_height_range");
    world_size_ = real_field(engine::WORLD_SIZE_SETTING, initial.world_size_km, 3, "export_world_size");
    form->addRow(engine::HEIGHT_RANGE_SETTING.label, height_range_);
    form->addRow(engine::WORLD_SIZE_SETTING.label, world_size_);

    flip_y_ =
        switch_field("Flip Y", initial.flip_y, "export_flip_y", "Reverses the rows: the picture's bottom row first.");
    normal_map_ = switch_field("Normal Map", initial.normal_map, "export_normal_map",
                               "Also writes a tangent-space normal map in the engine's green-axis convention.");
    masks_ = switch_field("Texture Masks", initial.masks, "export_masks",
                          "Also writes weight masks for texturing: slope, four height bands and, after an erosion, "
                          "flow, wear and deposition.");
    form->addRow(flip_y_);
    form->addRow(normal_map_);
    form->addRow(masks_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The new text leaves the button's role as it was, so it still emits accepted. Pressing it
    // only closes the dialog; the file is asked for afterwards.
    buttons->button(QDialogButtonBox::Ok)->setText("Export...");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// The engine's sizes to pick from; an engine that takes any size gets an editable list.
void ExportDialog::show_sizes_of(Engine engine, int size) {
    size_->clear();
    const std::vector<int>& sizes = engine::accepted_sizes(engine);
    // Must come before setEditText, which has no effect on a box without an edit field. It also
    // turns editing off again when the user goes back to an engine with fixed sizes.
    size_->setEditable(sizes.empty());
    for (int accepted : sizes) size_->addItem(QString::number(accepted));
    if (sizes.empty()) {
        size_->setEditText(QString::number(size));
        return;
    }
    // The text has to match an entry: on a fixed list setCurrentText ignores a text it does not
    // find, and the first size would stay selected.
    const int nearest = engine::accepts_size(engine, size) ? size : engine::nearest_accepted_size(engine, size);
    size_->setCurrentText(QString::number(nearest));
}

// Still works after exec() has returned, because the fields live as long as the dialog object. An
// editable size that is not a whole number reads as 0. The lowest height has no field and keeps
// its default, so the caller has to fill it in.
engine::ExportSettings ExportDialog::settings() const {
    engine::ExportSettings s;
    s.engine = engine::engine_from_name(engine_->currentText().toStdString()).value_or(Engine::generic);
    s.size = size_->currentText().toInt();
    s.tile_columns = tile_columns_->value();
    s.tile_rows = tile_rows_->value();
    s.height_range_m = height_range_->value();
    s.world_size_km = world_size_->value();
    s.flip_y = flip_y_->isChecked();
    s.normal_map = normal_map_->isChecked();
    s.masks = masks_->isChecked();
    return s;
}

// Canceling either of the two dialogs cancels the whole request. The settings entered are then not
// remembered, because ask_choice stores only a complete choice.
std::optional<ExportChoice> ask_export_with_dialogs(QWidget* parent, const ExportChoice& initial) {
    ExportDialog dialog(parent, initial.settings);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    ExportChoice choice{dialog.settings(), {}};
    // The engine's first extension is the suggested one; front() requires that the list is not
    // empty.
    const QString suffix = QString::fromStdString(engine::accepted_extensions(choice.settings.engine).front());
    choice.path = dialogs().save_file(parent, "Export for Engine", suffix, heightmap_filters(choice.settings.engine));
    if (choice.path.isEmpty()) return std::nullopt;
    return choice;
}

// What an export's worker reads: copies of the window's map and masks, which may change while it runs.
struct ExportInput {
    Heightmap16 map;
    std::optional<FloatGrid> flow, wear, deposition;

    // ErosionMasks only points to its grids, so each one present is copied; a null pointer leaves
    // its optional empty.
    ExportInput(Heightmap16 heights, const engine::ErosionMasks& masks) : map(std::move(heights)) {
        if (masks.flow) flow = *masks.flow;
        if (masks.wear) wear = *masks.wear;
        if (masks.deposition) deposition = *masks.deposition;
    }
    // The pointers lead into this object and are valid only while it lives. A map with just a flow
    // mask gives a pointer to flow and two nulls.
    engine::ErosionMasks masks() const {
        return {flow ? &*flow : nullptr, wear ? &*wear : nullptr, deposition ? &*deposition : nullptr};
    }
};

namespace {

// "Exporting for unreal: 4033 x 4033\u2026", or with the file being written ("..., file 2 of 8\u2026").
QString exporting_line(const engine::ExportSettings& settings, int size, std::size_t file = 0, std::size_t files = 0) {
    // One arg call replaces both places of %2, so the size needs to be given only once.
    QString line =
        QString("Exporting for %1: %2 x %2").arg(QString::fromUtf8(engine::engine_name(settings.engine))).arg(size);
    if (files > 0) line += QString(", file %1 of %2").arg(file).arg(files);
    return line + QString::fromUtf8("\u2026");
}

// Starts with a space because it is appended to the failure's text; with nothing written the text
// stays as it is.
std::string written_before(std::size_t written) {
    if (written == 0) return {};
    return " (written before: " + std::to_string(written) + " files)";
}

// On the worker: writes the export and posts its progress and summary through `reports` (copies whose
// calls run on the UI thread while the window exists). A failure is thrown on with the count of the
// files written before it.
void write_on_worker(const JobChannel& channel, const ExportReports& reports, const ExportInput& input,
                     const engine::ExportSettings& settings, const std::string& path, int size, std::size_t files) {
    std::size_t written = 0;
    try {
        const engine::ExportPlan plan = engine::export_for_engine(
            input.map, settings, path, input.masks(), [&](const std::string&, const std::function<void()>& write) {
                // The line is made now and captured by value, since the posted call may run after
                // `written` has moved on or this function has returned. Files are shown counting
                // from 1, hence the + 1.
                if (reports.status)
                    channel.post([status = reports.status, line = exporting_line(settings, size, written + 1, files)] {
                        status(line);
                    });
                write();
                // Counted only once the write has returned: if the third of 8 files fails, the
                // status line said file 3 of 8 and the error names 2 files written before.
                ++written;
            });
        // The status line gets a short line (the summary names a path, too long for some windows' line).
        channel.post([reports, files, summary = QString::fromStdString(engine::export_summary(settings, plan))] {
            if (reports.status) reports.status(QString("Export complete: %1 files.").arg(files));
            reports.report(summary);
        });
    } catch (const std::exception& e) {
        // Only the text travels on, the original exception type is lost. Anything thrown that is
        // not a std::exception passes by without the count.
        throw std::runtime_error(failure_text(e) + written_before(written));
    }
}

}  // namespace

// Keeps a bare pointer, so the window must outlive the flow. `report` must be callable, as it is
// called without a test; an empty `status` is skipped.
EngineExportFlow::EngineExportFlow(QWidget* window, ExportReports reports)
    : window_(window), reports_(std::move(reports)) {}

bool EngineExportFlow::start(Heightmap16 map, const engine::ErosionMasks& masks,
                             const std::optional<ElevationRange>& metres) {
    if (running_) {
        reports_.report("An export is already running; wait for it to finish.");
        return false;
    }
    // Copied before the dialogs, whose event loop may deliver a new map or new masks meanwhile.
    const auto input = std::make_shared<const ExportInput>(std::move(map), masks);
    const std::optional<ExportChoice> choice = ask_choice(input->map.cols(), metres);
    if (!choice) {
        reports_.report("Export canceled.");
        return false;
    }
    const std::string path = choice->path.toStdString();
    engine::ExportPlan plan;
    try {  // refused settings are told at once, before any work
        // Takes the same settings, path and masks the worker will use, so that the size and file
        // count it yields fit the progress lines.
        plan = engine::plan_export(choice->settings, input->map.rows(), input->map.cols(), path, input->masks());
    } catch (const std::exception& e) {
        const std::string text = failure_text(e);
        std::cerr << "Export failed: " << text << std::endl;
        show_failure(QString::fromStdString(text));
        return false;
    }
    run(input, choice->settings, path, plan);
    return true;
}

// The dialog seam's answer, remembered for the next export; an elevation model's metres set the height
// range the dialog starts at and the height of sample 0.
std::optional<ExportChoice> EngineExportFlow::ask_choice(int map_size, const std::optional<ElevationRange>& metres) {
    ExportChoice initial = remembered_export_choice(map_size);
    if (metres) {
        // Replaces the remembered range: a model spanning 1200 m above a lowest point of 200 m
        // starts the dialog at 1200 m and puts sample 0 at 200 m.
        initial.settings.height_range_m = metres->span_m();
        initial.settings.lowest_m = metres->lowest_m;
    }
    std::optional<ExportChoice> choice = dialogs().ask_export(window_, initial);
    if (!choice) return std::nullopt;
    if (metres) choice->settings.lowest_m = metres->lowest_m;  // the dialog shows the range, not the base
    // Stored before the plan is checked, so settings that are then refused come up again in the
    // next dialog and can be corrected.
    remember_export_choice(*choice);
    return choice;
}

void EngineExportFlow::run(const std::shared_ptr<const ExportInput>& input, const engine::ExportSettings& settings,
                           const std::string& path, const engine::ExportPlan& plan) {
    const QString line = exporting_line(settings, plan.size);
    if (reports_.status) reports_.status(line);
    reports_.report(line);
    // Set before the job is handed over, because on_finish is what clears it; set afterwards, it
    // could stay true with no job left and block later exports.
    running_ = true;
    window_->setCursor(Qt::BusyCursor);
    const JobHooks hooks{.what = "Export",
                         .on_failure = [this](const QString& message) { show_failure(message); },
                         .on_finish =
                             [this] {
                                 running_ = false;
                                 window_->unsetCursor();
                             }};
    // The job captures by value and shares ownership of the input, which keeps the grids alive
    // that input.masks() points to. It does not touch the flow's members from the worker.
    run_worker_job(
        window_, hooks,
        [reports = reports_, input, settings, path, size = plan.size, files = plan.all_files().size()](
            const JobChannel& channel) { write_on_worker(channel, reports, *input, settings, path, size, files); });
}

// Serves both settings refused in start and failures on the worker. The reason appears only in the
// dialog; the status and log lines are fixed texts.
void EngineExportFlow::show_failure(const QString& text) {
    dialogs().error(window_, "Export Error", text);
    if (reports_.status) reports_.status("Export failed.");
    reports_.report("Export failed.");
}

}  // namespace quarlen
