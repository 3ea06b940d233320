/*
 * Turns the update process's steps and the bootloader exchange into the page's JSON output, with
 * fields under "update" and entries appended to "messages". Each entry point feeds the shared
 * UpdateProcess and the session-long FirmwareImage, then writes what the window shows, either
 * through Apply or directly. Where a step carries a frame for the tracker, it goes out through
 * Send before the output is written.
 */
#include "web/WebUpdate.h"

#include <string>

#include "firmware/BootloaderExchange.h"
#include "firmware/ImageLoader.h"

namespace travo::web {

namespace {

// Red, and any value the switch does not list, both end at "red".
const char* ColourName(StatusColour colour) {
    switch (colour) {
        case StatusColour::Blue:
            return "blue";
        case StatusColour::Green:
            return "green";
        case StatusColour::Red:
            break;
    }
    return "red";
}

// Each call appends one entry; if "messages" is still null, nlohmann turns it into an array on the
// first push_back.
void Message(nlohmann::json& out, const UpdateMessage& message) {
    out["messages"].push_back(
        {{"caption", std::string(message.caption())}, {"text", std::string(message.text)}});
}

}  // namespace

WebUpdate::WebUpdate(Send send) : send_(std::move(send)), image_(std::make_unique<FirmwareImage>()) {
    process_.maxLineRate = boot::kBaseLineRate;
}

void WebUpdate::Shown(Json& out) {
    Json& update = out["update"];
    update["label3"] = {{"text", ""}, {"colour", "blue"}};
    update["label8"] = "";
    update["label9"] = "";
    update["labelBaud"] = "";
}

void WebUpdate::Load(std::span<const std::uint8_t> bytes, Json& out) {
    // operator[] creates "update" as null, so it is present in the output even when the early
    // return below loads nothing.
    Json& update = out["update"];
    if (process_.inProgress) {
        return;
    }
    const ImageLoadResult result = LoadImage(bytes, *image_);
    const Json empty = {{"model", ""}, {"version", ""}, {"date", ""}, {"packets", ""}};
    // BeforeMessages clears the info and skips the texts. AfterMessages clears it after the
    // messages, overwriting any texts written below, so the cleared values win.
    if (result.clear == ClearFileInfo::BeforeMessages) {
        update["image"] = empty;
    } else if (result.textsShown) {
        std::string date = result.texts.date;
        // Only trailing newlines and spaces are cut: "abc \n" becomes "abc", and a date made only
        // of them becomes "".
        while (!date.empty() && (date.back() == '\n' || date.back() == ' ')) {
            date.pop_back();
        }
        update["image"] = {{"model", result.texts.model},
                           {"version", result.texts.version},
                           {"date", date},
                           {"packets", result.texts.packets}};
    }
    // The button is disabled before the messages and enabled after them, so if both flags are set
    // it ends enabled.
    if (result.disableButton3) {
        update["button3Enabled"] = false;
    }
    for (const std::string_view message : result.messageList()) {
        Message(out, {message, MessageKind::Error});
    }
    if (result.clear == ClearFileInfo::AfterMessages) {
        update["image"] = empty;
    }
    if (result.enableButton3) {
        update["button3Enabled"] = true;
    }
}

void WebUpdate::Button3(bool portOpen, bool applicationSilent, Json& out) {
    // The flag is taken only when no update runs, so a Cancelar click mid-update keeps the value
    // the update started with.
    if (!process_.inProgress) {
        process_.applicationSilent = applicationSilent;
    }
    Apply(process_.Button3Click(portOpen, UpdateImageOf(*image_)), out);
}

void WebUpdate::Maquina(const LinkCounters& counters, Json& out) {
    // The four counts of discarded frames are summed into one fault figure for the process to
    // judge.
    process_.linkFaults =
        counters.badMarker + counters.badLength + counters.tooLong + counters.crcMismatch;
    Apply(process_.TimerMaquinaTimer(UpdateImageOf(*image_)), out);
}

void WebUpdate::OnBootloaderReply(std::uint8_t code, const std::uint8_t* payload,
                                  std::uint16_t length, Json& out) {
    const ExchangeResult result = HandleBootloaderReply(process_, *image_, code, payload, length);
    // A packet goes out before anything is shown: the tracker waits for it.
    if (result.answer) {
        send_(result.answer->code, result.answer->payload.data(), result.answer->length);
    }
    // Of the reply's effects, only label9 reaches the page here.
    if (result.label9) {
        out["update"]["label9"] = std::string(*result.label9);
    }
}

void WebUpdate::LinkClosed(Json& out) {
    if (!process_.inProgress) {
        return;
    }
    UpdateStep step = process_.FinalizaProcesso();
    // Any request the process built is dropped, so Apply sends nothing.
    step.request.reset();  // nothing can reach the tracker any more
    step.label3 = StatusText{kLinkLostStatus, StatusColour::Red};
    step.message = UpdateMessage{kLinkLostMessage, MessageKind::Error};
    Apply(step, out);
    // Lets the page tell whether the link was lost after the bootloader had been entered.
    out["update"]["linkLostInBootloader"] = process_.bootloaderEntered;
}

bool WebUpdate::Close(Json& out) {
    // A refusal shows its message and leaves the process, the image and the window untouched.
    if (const auto refusal = process_.CloseRefusal()) {
        Message(out, *refusal);
        return false;
    }
    if (const auto abandon = process_.WindowClosed()) {
        send_(abandon->code, abandon->payload.data(), abandon->length);
    }
    // The image must be loaded again before the next update.
    image_->ClearFileValid();
    out["update"] = {{"closed", true},
                     {"label3", {{"text", ""}, {"colour", "blue"}}},
                     {"label8", ""},
                     {"label9", ""},
                     {"labelBaud", ""},
                     {"image",
                      {{"model", std::string(kNoImageInformation)},
                       {"version", std::string(kNoImageInformation)},
                       {"date", std::string(kNoImageInformation)},
                       {"packets", std::string(kNoImageInformation)}}},
                     {"button3", std::string(kButton3Start)},
                     {"button3Enabled", false},
                     {"button4Enabled", true},
                     {"button1Enabled", true},
                     {"gaugeProgress", 0}};
    return true;
}

// In UpdateStep's order; the message last.
void WebUpdate::Apply(const UpdateStep& step, Json& out) {
    if (step.request) {
        send_(step.request->code, step.request->payload.data(), step.request->length);
    }
    // Fields are gathered apart, so "update" is touched only when the step sets at least one.
    Json update = Json::object();
    if (step.label3) {
        update["label3"] = {{"text", std::string(step.label3->text)},
                            {"colour", ColourName(step.label3->colour)}};
    }
    if (step.label8) {
        update["label8"] = *step.label8;
    }
    if (step.label9) {
        update["label9"] = std::string(*step.label9);
    }
    if (step.labelBaud) {
        update["labelBaud"] = *step.labelBaud;
    }
    if (step.gaugeProgress) {
        update["gaugeProgress"] = *step.gaugeProgress;
    }
    if (step.gaugeMaximum) {
        update["gaugeMaximum"] = *step.gaugeMaximum;
    }
    if (step.button3Caption) {
        update["button3"] = std::string(*step.button3Caption);
    }
    if (step.button1Enabled) {
        update["button1Enabled"] = *step.button1Enabled;
    }
    if (step.button4Enabled) {
        update["button4Enabled"] = *step.button4Enabled;
    }
    if (step.finalized) {
        update["finalized"] = true;
    }
    if (!update.empty()) {
        // Merges the fields: keys set here overwrite the same keys already in "update", and other
        // keys stay as they were.
        out["update"].update(update);
    }
    if (step.message) {
        Message(out, *step.message);
    }
}

}  // namespace travo::web
