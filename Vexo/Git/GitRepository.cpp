#include "Vexo/Git/GitRepository.h"

#include "Vexo/Git/GitText.h"

#include <map>

namespace korvel {

namespace {

// An ordinary ("1") or rename ("2") entry: the path is the last part, so spaces stay in it.
void readEntry(std::string_view record, std::size_t splits, GitRepository& repository)
{
    if (record.size() < 4)
        return;
    auto path = std::string(gittext::splitMax(record, ' ', splits).back());
    char x = record[2];
    char y = record[3];
    if (x != '.')
        repository.staged.push_back({path, std::string(1, x)});
    if (y != '.')
        repository.unstaged.push_back({path, std::string(1, y)});
}

} // namespace

std::optional<GitRepository> GitRepository::parse(std::string root, std::string_view output)
{
    GitRepository repository;
    repository.root = std::move(root);
    std::map<std::string, std::string, std::less<>> headers;
    auto records = gittext::split(output, '\0', true);
    for (std::size_t index = 0; index < records.size(); ++index) {
        auto record = records[index];
        switch (record.front()) {
        case '#': {
            auto parts = gittext::split(record, ' ', true);
            if (parts.size() >= 3)
                headers[std::string(parts[1])] = std::string(parts[2]);
            break;
        }
        case '1':
            readEntry(record, 8, repository);
            break;
        case '2':
            readEntry(record, 9, repository);
            ++index; // the path before the rename
            break;
        case 'u':
            repository.unstaged.push_back({std::string(gittext::splitMax(record, ' ', 10).back()), "U"});
            break;
        case '?':
            if (auto space = record.find(' '); space != std::string_view::npos)
                repository.untracked.push_back({std::string(record.substr(space + 1)), "?"});
            break;
        default:
            break;
        }
    }
    auto head = headers.find("branch.head");
    if (head == headers.end())
        return std::nullopt;
    auto oid = headers.find("branch.oid");
    if (head->second == "(detached)")
        repository.branch = oid != headers.end() ? std::string(gittext::prefixCharacters(oid->second, 7)) : "";
    else
        repository.branch = head->second;
    if (auto upstream = headers.find("branch.upstream"); upstream != headers.end())
        repository.upstream = upstream->second;
    repository.hasCommits = oid == headers.end() || oid->second != "(initial)";
    return repository;
}

} // namespace korvel
