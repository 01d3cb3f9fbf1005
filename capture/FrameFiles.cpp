#include "capture/FrameFiles.h"

#include <cstring>
#include <ctime>

#include "capture/Filters.h"
#include "capture/FrameDecoder.h"
#include "capture/FrameStore.h"
#include "sys/PcapFile.h"

bool TakeFrame(const uint8_t* data, uint32_t caplen, uint32_t wireLength, int64_t seconds, int32_t micros,
               FrameRecord& record) {
    record.ZeroFill();
    const std::time_t t = static_cast<std::time_t>(seconds);
    localtime_r(&t, &record.time);
    record.seconds = seconds;
    record.microseconds = micros;
    record.wireLength = wireLength;
    DecodeFrame(data, caplen, record);
    record.length = static_cast<int>(caplen);
    if (!FrameVerdict(record)) return false;
    record.bytes.reset(new unsigned char[caplen ? caplen : 1]);
    if (caplen) std::memcpy(record.bytes.get(), data, caplen);
    return true;
}

PcapLoadResult LoadPcapIntoStore(const std::string& path, const std::function<bool()>& shouldStop,
                                 const std::function<void()>& onStored) {
    PcapLoadResult result;
    PcapFileReader reader;
    switch (reader.Open(path, &result.error)) {
        case PcapFileReader::OpenResult::CannotOpen:
            result.status = PcapLoadResult::Status::CannotOpen;
            return result;
        case PcapFileReader::OpenResult::NotEthernet:
            result.status = PcapLoadResult::Status::NotEthernet;
            return result;
        case PcapFileReader::OpenResult::Opened:
            break;
    }
    FrameRecord record;
    const uint8_t* data = nullptr;
    uint32_t caplen = 0, wire = 0;
    int64_t seconds = 0;
    int32_t micros = 0;
    for (;;) {
        if (shouldStop()) {
            result.status = PcapLoadResult::Status::Stopped;
            return result;
        }
        const auto r = reader.Next(&data, &caplen, &wire, &seconds, &micros, &result.error);
        if (r == PcapFileReader::ReadResult::End) return result;
        if (r == PcapFileReader::ReadResult::Damaged) {
            result.status = PcapLoadResult::Status::Damaged;
            return result;
        }
        if (r == PcapFileReader::ReadResult::OtherInterface) {
            result.status = PcapLoadResult::Status::OtherInterface;
            return result;
        }
        ++result.read;
        if (TakeFrame(data, caplen, wire, seconds, micros, record) && TheFrameStore().Append(std::move(record))) {
            ++result.stored;
            onStored();
        }
    }
}

PcapSaveResult SaveStoreAsPcap(const std::string& path, const std::vector<std::size_t>& indices) {
    PcapSaveResult result;
    PcapFileWriter writer;
    if (!writer.Create(path, &result.error)) return result;
    auto write = [&](std::size_t i) {
        const FrameRecord* r = TheFrameStore().Lookup(i);
        if (!r || !r->bytes || r->length < 0) return;
        writer.Write(r->bytes.get(), static_cast<uint32_t>(r->length), r->wireLength, r->seconds, r->microseconds);
        ++result.written;
    };
    if (indices.empty()) {
        const std::size_t count = TheFrameStore().Count();
        for (std::size_t i = 0; i < count; ++i) write(i);
    } else {
        for (std::size_t i : indices) write(i);
    }
    result.ok = writer.Close(&result.error);
    return result;
}
