<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="en">
<context>
    <name>Gavelink</name>
    <message>
        <source>Open Gavelink</source>
        <translation>打開 Gavelink</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>設定…</translation>
    </message>
    <message>
        <source>Gavelink Support</source>
        <translation>Gavelink 支援</translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>隱私權政策</translation>
    </message>
    <message>
        <source>Terms of Use</source>
        <translation>使用條款</translation>
    </message>
    <message>
        <source>Gavelink Website</source>
        <translation>Gavelink 網站</translation>
    </message>
    <message>
        <source>Quit Gavelink</source>
        <translation>結束 Gavelink</translation>
    </message>
    <message>
        <source>Quit with requests waiting?</source>
        <translation>仍有請求等待處理，確定要結束嗎？</translation>
    </message>
    <message>
        <source>Quitting stops the computer service and interrupts pending approvals. Close the window to keep Gavelink running in the background.</source>
        <translation>結束會停止這台電腦上的服務，並中斷待處理的核准。關閉視窗即可讓 Gavelink 在背景繼續執行。</translation>
    </message>
    <message>
        <source>Keep Running</source>
        <translation>繼續執行</translation>
    </message>
    <message>
        <source>starting…</source>
        <translation>正在啟動…</translation>
    </message>
    <message>
        <source>running</source>
        <translation>執行中</translation>
    </message>
    <message>
        <source>error: %1</source>
        <translation>錯誤：%1</translation>
    </message>
    <message>
        <source>error: approval storage unavailable</source>
        <translation>錯誤：核准儲存空間無法使用</translation>
    </message>
    <message>
        <source>Local record storage unavailable. Decisions are not confirmed; check local storage and retry.</source>
        <translation>本機記錄儲存空間無法使用。決定尚未確認；請檢查本機儲存空間後再試一次。</translation>
    </message>
    <message>
        <source>Enter a name with 1–80 characters and no control characters.</source>
        <translation>請輸入 1–80 個字元的名稱，且不含控制字元。</translation>
    </message>
    <message>
        <source>This iPhone is no longer paired. Close this dialog and check the device list.</source>
        <translation>此 iPhone 已不再配對。請關閉此對話框並查看裝置列表。</translation>
    </message>
    <message>
        <source>Could not save the device name. Check storage access and try again.</source>
        <translation>無法儲存裝置名稱。請檢查儲存空間存取權限後再試一次。</translation>
    </message>
    <message>
        <source>Could not finish removing this pairing. Reopen Gavelink and retry.</source>
        <translation>無法完成移除此配對。請重新打開 Gavelink 後再試一次。</translation>
    </message>
    <message>
        <source>Remote notifications are unavailable</source>
        <translation>遠端通知無法使用</translation>
    </message>
    <message>
        <source>Computer service is unavailable</source>
        <translation>這台電腦上的服務無法使用</translation>
    </message>
    <message>
        <source>Service is not using the default Hook port</source>
        <translation>服務未使用預設鉤子連接埠</translation>
    </message>
    <message>
        <source>Paired · Push registrations: %1</source>
        <translation>已配對 · 推播註冊：%1</translation>
    </message>
    <message>
        <source>Not paired</source>
        <translation>未配對</translation>
    </message>
    <message>
        <source>Paired · Notification registration pending</source>
        <translation>已配對 · 通知註冊等待中</translation>
    </message>
    <message>
        <source>Paired · Notification registration unknown</source>
        <translation>已配對 · 通知註冊狀態不明</translation>
    </message>
    <message>
        <source>Local connections may still work.</source>
        <translation>本機連線可能仍可使用。</translation>
    </message>
    <message>
        <source>The computer service is not running.</source>
        <translation>這台電腦上的服務未在執行。</translation>
    </message>
    <message>
        <source>The service port differs from the default Hook port. Confirm the agent uses the same port.</source>
        <translation>服務連接埠與預設鉤子連接埠不同。請確認代理程式使用相同的連接埠。</translation>
    </message>
    <message>
        <source>Remote notifications are disabled by the launch environment.</source>
        <translation>遠端通知已被啟動環境停用。</translation>
    </message>
    <message>
        <source>The push service is not configured.</source>
        <translation>推播服務尚未設定。</translation>
    </message>
    <message>
        <source>The push service configuration is invalid.</source>
        <translation>推播服務設定無效。</translation>
    </message>
    <message>
        <source>The push service cannot be reached: libcurl could not be loaded.</source>
        <translation>無法連線推播服務：無法載入 libcurl。</translation>
    </message>
    <message>
        <source>Notification storage could not be read.</source>
        <translation>無法讀取通知儲存空間。</translation>
    </message>
    <message>
        <source>Gavelink could not start: %1</source>
        <translation>Gavelink 無法啟動：%1</translation>
    </message>
    <message>
        <source>Gavelink cannot use the approval database %1: %2. The file was left unchanged. If you remove it, Gavelink starts with an empty approval history: the approvals and history recorded before are lost.</source>
        <translation>Gavelink 無法使用審批資料庫 %1：%2。該檔案未被變更。如果刪除它，Gavelink 將以空的審批記錄啟動，先前記錄的審批與記錄將會遺失。</translation>
    </message>
    <message>
        <source>Gavelink cannot use the approval database %1: the row with key %3 in the table %2 cannot be read (%4). The file was left unchanged. If you remove it, Gavelink starts with an empty approval history: the approvals and history recorded before are lost.</source>
        <translation>Gavelink 無法使用審批資料庫 %1：無法讀取資料表 %2 中鍵為 %3 的列（%4）。該檔案未被變更。如果刪除它，Gavelink 將以空的審批記錄啟動，先前記錄的審批與記錄將會遺失。</translation>
    </message>
    <message>
        <source>Gavelink cannot use the pairing file %1: %2. The file was left unchanged. If you remove it, Gavelink starts without paired phones: every phone has to pair again.</source>
        <translation>Gavelink 無法使用配對檔案 %1：%2。該檔案未被變更。如果刪除它，Gavelink 將在沒有已配對手機的情況下啟動，每支手機都需要重新配對。</translation>
    </message>
    <message>
        <source>Damaged preferences were set aside</source>
        <translation>已移開損壞的偏好設定</translation>
    </message>
    <message>
        <source>Gavelink could not read its preferences and uses its default settings.</source>
        <translation>Gavelink 無法讀取其偏好設定，現正使用預設設定。</translation>
    </message>
    <message>
        <source>The file %1 was moved to %2.</source>
        <translation>檔案 %1 已移至 %2。</translation>
    </message>
    <message>
        <source>The file %1 could not be moved aside.</source>
        <translation>無法移開檔案 %1。</translation>
    </message>
    <message>
        <source>Project folders it listed: %1. Until they are added again, agents' requests pass Gavelink by.</source>
        <translation>其中列出的專案資料夾：%1。在重新加入之前，代理程式的請求不會經過 Gavelink。</translation>
    </message>
    <message>
        <source>Settings it held: %1.</source>
        <translation>其中包含的設定：%1。</translation>
    </message>
    <message>
        <source>No setting could be read from it.</source>
        <translation>無法從中讀取任何設定。</translation>
    </message>
    <message>
        <source>Open Settings to Copy Diagnostics</source>
        <translation>打開設定以複製診斷資訊</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>概覽</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>裝置</translation>
    </message>
    <message>
        <source>Projects</source>
        <translation>專案</translation>
    </message>
    <message>
        <source>Integrations</source>
        <translation>整合</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Show Sidebar</source>
        <translation>顯示側邊欄</translation>
    </message>
    <message>
        <source>Hide Sidebar</source>
        <translation>隱藏側邊欄</translation>
    </message>
    <message>
        <source>Sidebar</source>
        <translation>側邊欄</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>說明</translation>
    </message>
    <message>
        <source>Running in background</source>
        <translation>正在背景執行</translation>
    </message>
    <message>
        <source>Service unavailable</source>
        <translation>服務無法使用</translation>
    </message>
    <message>
        <source>Closing this window keeps Gavelink running.</source>
        <translation>關閉此視窗後 Gavelink 仍會繼續執行。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Full request</source>
        <translation>完整請求</translation>
    </message>
    <message>
        <source>About this request</source>
        <translation>關於此請求</translation>
    </message>
    <message>
        <source>Agent</source>
        <translation>代理程式</translation>
    </message>
    <message>
        <source>Working directory</source>
        <translation>工作目錄</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>已複製</translation>
    </message>
    <message>
        <source>Copy Diagnostic Information</source>
        <translation>複製診斷資訊</translation>
    </message>
    <message>
        <source>Pending approvals unavailable</source>
        <translation>無法取得待處理核准</translation>
    </message>
    <message>
        <source>Pending approvals: %1</source>
        <translation>待處理核准：%1</translation>
    </message>
    <message>
        <source>No requests waiting</source>
        <translation>沒有等待中的請求</translation>
    </message>
    <message>
        <source>Waiting for your decision: %1</source>
        <translation>等待你決定：%1</translation>
    </message>
    <message>
        <source>Review Request</source>
        <translation>檢視請求</translation>
    </message>
    <message>
        <source>View All Requests</source>
        <translation>檢視所有請求</translation>
    </message>
    <message>
        <source>Active sessions: %1</source>
        <translation>使用中的工作階段：%1</translation>
    </message>
    <message>
        <source>Unconfirmed sessions: %1</source>
        <translation>未確認的工作階段：%1</translation>
    </message>
    <message>
        <source>%1 · %2 · %3</source>
        <translation>%1 · %2 · %3</translation>
    </message>
    <message>
        <source>%1 · %2</source>
        <translation>%1 · %2</translation>
    </message>
    <message>
        <source>Connections and configuration</source>
        <translation>連線與設定</translation>
    </message>
    <message>
        <source>Computer service</source>
        <translation>電腦服務</translation>
    </message>
    <message>
        <source>iPhone notifications</source>
        <translation>iPhone 通知</translation>
    </message>
    <message>
        <source>Agent integrations</source>
        <translation>代理程式整合</translation>
    </message>
    <message>
        <source>Listening to {0, plural, one {# project} other {# projects}}</source>
        <translation>{0, plural, other {正在監聽 # 個專案}}</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>無法使用</translation>
    </message>
    <message>
        <source>Address unavailable · Port: %1</source>
        <translation>位址無法使用 · 連接埠：%1</translation>
    </message>
    <message>
        <source>Setup complete</source>
        <translation>設定完成</translation>
    </message>
    <message>
        <source>First-time setup</source>
        <translation>首次設定</translation>
    </message>
    <message>
        <source>Install Gavelink</source>
        <translation>安裝 Gavelink</translation>
    </message>
    <message>
        <source>Pair an iPhone</source>
        <translation>配對 iPhone</translation>
    </message>
    <message>
        <source>Connect an agent</source>
        <translation>連接代理程式</translation>
    </message>
    <message>
        <source>Choose your first project</source>
        <translation>選擇你的第一個專案</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Not done yet</source>
        <translation>尚未完成</translation>
    </message>
    <message>
        <source>You can leave setup at any time. To verify delivery, run a task with a connected agent in a selected project, then check your iPhone or Apple Watch.</source>
        <translation>你可以隨時離開設定。若要確認送達，請在所選專案中用已連接的代理程式執行一項工作，然後查看你的 iPhone 或 Apple Watch。</translation>
    </message>
    <message>
        <source>Collapse</source>
        <translation>收合</translation>
    </message>
    <message>
        <source>Updates frequently</source>
        <translation>頻繁更新</translation>
    </message>
    <message>
        <source>Expand</source>
        <translation>展開</translation>
    </message>
    <message>
        <source>Codex setup incomplete</source>
        <translation>Codex 設定未完成</translation>
    </message>
    <message>
        <source>Claude Code setup incomplete</source>
        <translation>Claude Code 設定未完成</translation>
    </message>
    <message>
        <source>Review app location</source>
        <translation>檢查應用程式位置</translation>
    </message>
    <message>
        <source>Settings unreadable</source>
        <translation>無法讀取設定</translation>
    </message>
    <message>
        <source>None enabled</source>
        <translation>未啟用任何項目</translation>
    </message>
    <message>
        <source>Codex awaiting trust</source>
        <translation>Codex 等待信任</translation>
    </message>
    <message>
        <source>Codex awaiting renewed trust</source>
        <translation>Codex 等待重新信任</translation>
    </message>
    <message>
        <source>Codex hooks disabled</source>
        <translation>Codex 鉤子已停用</translation>
    </message>
    <message>
        <source>Codex trust unknown</source>
        <translation>Codex 信任狀態不明</translation>
    </message>
    <message>
        <source>Work status</source>
        <translation>工作狀態</translation>
    </message>
    <message>
        <source>Show all</source>
        <translation>顯示全部</translation>
    </message>
    <message>
        <source>Deny</source>
        <translation>拒絕</translation>
    </message>
    <message>
        <source>Allow once</source>
        <translation>允許一次</translation>
    </message>
    <message>
        <source>Check result</source>
        <translation>檢查結果</translation>
    </message>
    <message>
        <source>Decision recorded</source>
        <translation>決定已記錄</translation>
    </message>
    <message>
        <source>This request has finished.</source>
        <translation>此請求已結束。</translation>
    </message>
    <message>
        <source>Pending approval</source>
        <translation>待核准</translation>
    </message>
    <message>
        <source>View full request</source>
        <translation>檢視完整請求</translation>
    </message>
    <message>
        <source>Checking request…</source>
        <translation>正在檢查請求…</translation>
    </message>
    <message>
        <source>Submitting decision…</source>
        <translation>正在送出決定…</translation>
    </message>
    <message>
        <source>Result not confirmed. Check before trying again.</source>
        <translation>結果未確認。請先檢查再重試。</translation>
    </message>
    <message>
        <source>Request connection lost.</source>
        <translation>請求連線已中斷。</translation>
    </message>
    <message>
        <source>Request expired.</source>
        <translation>請求已過期。</translation>
    </message>
    <message>
        <source>Recorded: Approved once</source>
        <translation>已記錄：允許一次</translation>
    </message>
    <message>
        <source>Recorded: Denied</source>
        <translation>已記錄：已拒絕</translation>
    </message>
    <message>
        <source>Untitled session</source>
        <translation>未命名工作階段</translation>
    </message>
    <message>
        <source>Subagents: %1</source>
        <translation>子代理程式：%1</translation>
    </message>
    <message>
        <source>Last evidence: %1</source>
        <translation>最後活動跡象：%1</translation>
    </message>
    <message>
        <source>Running for %1</source>
        <translation>已執行 %1</translation>
    </message>
    <message>
        <source>Started %1</source>
        <translation>開始於 %1</translation>
    </message>
    <message>
        <source>Last evidence</source>
        <translation>最後活動跡象</translation>
    </message>
    <message>
        <source>No longer active</source>
        <translation>已不再使用中</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>背景</translation>
    </message>
    <message>
        <source>Working</source>
        <translation>工作中</translation>
    </message>
    <message>
        <source>Pending approvals: —</source>
        <translation>待處理核准：—</translation>
    </message>
    <message>
        <source>Active sessions: —</source>
        <translation>使用中的工作階段：—</translation>
    </message>
    <message>
        <source>Previous approval data as of %1</source>
        <translation>截至 %1 的先前核准資料</translation>
    </message>
    <message>
        <source>Pending approvals</source>
        <translation>待處理核准</translation>
    </message>
    <message>
        <source>Loading requests…</source>
        <translation>正在載入請求…</translation>
    </message>
    <message>
        <source>Requests unavailable</source>
        <translation>無法取得請求</translation>
    </message>
    <message>
        <source>Hidden: {0, plural, one {# approval} other {# approvals}} · {1, plural, one {# session} other {# sessions}}</source>
        <translation>已隱藏：{0} 個核准 · {1} 個工作階段</translation>
    </message>
    <message>
        <source>Waiting for the session list…</source>
        <translation>正在等待工作階段列表…</translation>
    </message>
    <message>
        <source>Session tracking is turned off.</source>
        <translation>工作階段追蹤已關閉。</translation>
    </message>
    <message>
        <source>Could not run claude agents; Claude Code sessions rely on hooks alone.</source>
        <translation>無法執行 claude agents；Claude Code 工作階段僅依靠鉤子得知。</translation>
    </message>
    <message>
        <source>Status unavailable for Claude Code; sessions are known only through hooks.</source>
        <translation>無法取得 Claude Code 的狀態；僅能透過鉤子得知工作階段。</translation>
    </message>
    <message>
        <source>No active sessions seen.</source>
        <translation>未發現使用中的工作階段。</translation>
    </message>
    <message>
        <source>No active sessions</source>
        <translation>沒有使用中的工作階段</translation>
    </message>
    <message>
        <source>Add iPhone</source>
        <translation>加入 iPhone</translation>
    </message>
    <message>
        <source>Manual connection</source>
        <translation>手動連線</translation>
    </message>
    <message>
        <source>Computer address</source>
        <translation>電腦位址</translation>
    </message>
    <message>
        <source>Pairing code</source>
        <translation>配對碼</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>位址</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>連接埠</translation>
    </message>
    <message>
        <source>Open Gavelink on your iPhone and scan this code. Keep both devices on the same trusted local network.</source>
        <translation>在 iPhone 上打開 Gavelink 並掃描此條碼。請讓兩台裝置連接同一個受信任的區域網路。</translation>
    </message>
    <message>
        <source>One use, valid for five minutes. Local network traffic is not encrypted; pair only on a network you trust.</source>
        <translation>僅限使用一次，五分鐘內有效。區域網路流量未加密；請僅在你信任的網路上配對。</translation>
    </message>
    <message>
        <source>Pairing QR code</source>
        <translation>配對 QR 碼</translation>
    </message>
    <message>
        <source>Generate a code to show the QR here</source>
        <translation>產生配對碼後將在此顯示 QR 碼</translation>
    </message>
    <message>
        <source>Select an address</source>
        <translation>選擇位址</translation>
    </message>
    <message>
        <source>No usable IPv4 address for QR pairing. You can still use discovery or enter an IPv6 address on the iPhone.</source>
        <translation>沒有可用於 QR 碼配對的 IPv4 位址。你仍可使用自動探索，或在 iPhone 上輸入 IPv6 位址。</translation>
    </message>
    <message>
        <source>Choose an address explicitly when using a VPN or shared network.</source>
        <translation>使用 VPN 或共享網路時，請明確選擇一個位址。</translation>
    </message>
    <message>
        <source>Not generated</source>
        <translation>尚未產生</translation>
    </message>
    <message>
        <source>{0} left · {1, plural, one {# attempt left} other {# attempts left}}</source>
        <translation>剩餘 {0} · 還可嘗試 {1} 次</translation>
    </message>
    <message>
        <source>Code expired. Generate a new code.</source>
        <translation>配對碼已過期。請產生新的配對碼。</translation>
    </message>
    <message>
        <source>Code used or unavailable. Generate a new code.</source>
        <translation>配對碼已使用或無法使用。請產生新的配對碼。</translation>
    </message>
    <message>
        <source>Refresh Pairing Code</source>
        <translation>重新整理配對碼</translation>
    </message>
    <message>
        <source>Generate Pairing Code</source>
        <translation>產生配對碼</translation>
    </message>
    <message>
        <source>Waiting for the local service to start.</source>
        <translation>正在等待本機服務啟動。</translation>
    </message>
    <message>
        <source>Paired iPhones</source>
        <translation>已配對的 iPhone</translation>
    </message>
    <message>
        <source>No iPhones paired yet.</source>
        <translation>尚未配對任何 iPhone。</translation>
    </message>
    <message>
        <source>An iPhone with an older Gavelink could not pair. Update Gavelink on that iPhone, then pair again.</source>
        <translation>一台裝有舊版 Gavelink 的 iPhone 無法配對。請在該 iPhone 上更新 Gavelink，然後重新配對。</translation>
    </message>
    <message>
        <source>Push registrations could not be read. Check diagnostics in Settings.</source>
        <translation>無法讀取推播註冊。請在「設定」中查看診斷資訊。</translation>
    </message>
    <message>
        <source>Allow Gavelink notifications on the iPhones awaiting registration, then open Gavelink and connect to this computer.</source>
        <translation>請在等待註冊的 iPhone 上允許 Gavelink 通知，然後打開 Gavelink 並連接到這台電腦。</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重新命名</translation>
    </message>
    <message>
        <source>Remove Pairing</source>
        <translation>移除配對</translation>
    </message>
    <message>
        <source>Update Gavelink on this iPhone</source>
        <translation>請在此 iPhone 上更新 Gavelink</translation>
    </message>
    <message>
        <source>Registration unknown</source>
        <translation>註冊狀態不明</translation>
    </message>
    <message>
        <source>Push registered</source>
        <translation>已註冊推播</translation>
    </message>
    <message>
        <source>Awaiting registration</source>
        <translation>等待註冊</translation>
    </message>
    <message>
        <source>Remove this iPhone?</source>
        <translation>要移除此 iPhone 嗎？</translation>
    </message>
    <message>
        <source>This iPhone will lose access to this computer. Pair it again to reconnect.</source>
        <translation>此 iPhone 將無法再存取這台電腦。重新配對即可再次連線。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Rename iPhone</source>
        <translation>重新命名 iPhone</translation>
    </message>
    <message>
        <source>Device name</source>
        <translation>裝置名稱</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>儲存</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>加入</translation>
    </message>
    <message>
        <source>Choose Folder…</source>
        <translation>選擇檔案夾…</translation>
    </message>
    <message>
        <source>Project folder</source>
        <translation>專案檔案夾</translation>
    </message>
    <message>
        <source>Projects outside this list continue without Gavelink alerts or approvals.</source>
        <translation>不在此列表中的專案將照常執行，不會收到 Gavelink 提醒或核准。</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
    <message>
        <source>Subfolders are included. Removing a project stops routing new events; it does not cancel requests already waiting for a decision.</source>
        <translation>包含子檔案夾。移除專案後將不再轉送新事件，但不會取消已在等待決定的請求。</translation>
    </message>
    <message>
        <source>Choose an existing folder using its full path.</source>
        <translation>請使用完整路徑選擇一個已存在的檔案夾。</translation>
    </message>
    <message>
        <source>Connect Claude Code</source>
        <translation>連接 Claude Code</translation>
    </message>
    <message>
        <source>Notify when Claude finishes a turn.</source>
        <translation>Claude 完成一輪回覆時通知。</translation>
    </message>
    <message>
        <source>Waiting alerts</source>
        <translation>等待提醒</translation>
    </message>
    <message>
        <source>Notify when input or confirmation is needed. Respond in Claude.</source>
        <translation>需要輸入或確認時通知。請在 Claude 中回應。</translation>
    </message>
    <message>
        <source>Question and plan alerts</source>
        <translation>問題與計畫提醒</translation>
    </message>
    <message>
        <source>Show questions and plans. Reply or confirm in Claude.</source>
        <translation>顯示問題與計畫。請在 Claude 中回覆或確認。</translation>
    </message>
    <message>
        <source>Remote permission approvals</source>
        <translation>遠端權限核准</translation>
    </message>
    <message>
        <source>Approve or deny permission requests on iPhone or Apple Watch.</source>
        <translation>在 iPhone 或 Apple Watch 上核准或拒絕權限請求。</translation>
    </message>
    <message>
        <source>Active session list</source>
        <translation>使用中的工作階段列表</translation>
    </message>
    <message>
        <source>Show which sessions are still working.</source>
        <translation>顯示哪些工作階段仍在工作。</translation>
    </message>
    <message>
        <source>Refresh Status</source>
        <translation>重新整理狀態</translation>
    </message>
    <message>
        <source>Show Backups</source>
        <translation>顯示備份</translation>
    </message>
    <message>
        <source>Complete Approval Setup</source>
        <translation>完成核准設定</translation>
    </message>
    <message>
        <source>Repair Connection</source>
        <translation>修復連線</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>好</translation>
    </message>
    <message>
        <source>Open the agent configuration backups folder.</source>
        <translation>打開代理程式設定備份檔案夾。</translation>
    </message>
    <message>
        <source>No configuration backups yet.</source>
        <translation>尚無設定備份。</translation>
    </message>
    <message>
        <source>Install Gavelink and start the installed copy before connecting an agent.</source>
        <translation>連接代理程式前，請安裝 Gavelink 並啟動安裝後的副本。</translation>
    </message>
    <message>
        <source>Claude Code settings could not be read.</source>
        <translation>無法讀取 Claude Code 設定。</translation>
    </message>
    <message>
        <source>Gavelink will not overwrite settings it cannot safely read.</source>
        <translation>Gavelink 不會覆寫無法安全讀取的設定。</translation>
    </message>
    <message>
        <source>Claude Code was not found. Install and run Claude Code on this computer, then refresh.</source>
        <translation>找不到 Claude Code。請在這台電腦上安裝並執行 Claude Code，然後重新整理。</translation>
    </message>
    <message>
        <source>Approvals work, but automatic cleanup for subagents is not configured.</source>
        <translation>核准可以使用，但子代理程式的自動清理尚未設定。</translation>
    </message>
    <message>
        <source>Remote approval setup is incomplete.</source>
        <translation>遠端核准設定未完成。</translation>
    </message>
    <message>
        <source>Claude Code also refers to Gavelink at another location. If you moved the app, repair the old entries. If you intentionally use two copies, keep both configurations.</source>
        <translation>Claude Code 還參照了另一位置的 Gavelink。如果你搬移過此應用程式，請修復舊項目；如果你有意使用兩個副本，請保留兩份設定。</translation>
    </message>
    <message>
        <source>Review and Repair…</source>
        <translation>檢查並修復…</translation>
    </message>
    <message>
        <source>Repair Claude Code connection</source>
        <translation>修復 Claude Code 連線</translation>
    </message>
    <message>
        <source>Replace references to other Gavelink copies with this copy. Existing notification and approval choices are preserved.</source>
        <translation>將對其他 Gavelink 副本的參照替換為此副本。現有的通知與核准選項將保留。</translation>
    </message>
    <message>
        <source>Existing commands</source>
        <translation>現有指令</translation>
    </message>
    <message>
        <source>Current app</source>
        <translation>目前的應用程式</translation>
    </message>
    <message>
        <source>Could not save %1 settings</source>
        <translation>無法儲存 %1 設定</translation>
    </message>
    <message>
        <source>Finish configuring %1</source>
        <translation>完成 %1 的設定</translation>
    </message>
    <message>
        <source>Connect Codex</source>
        <translation>連接 Codex</translation>
    </message>
    <message>
        <source>Response alerts</source>
        <translation>回覆提醒</translation>
    </message>
    <message>
        <source>Complete Codex Setup</source>
        <translation>完成 Codex 設定</translation>
    </message>
    <message>
        <source>Repair Codex Connection</source>
        <translation>修復 Codex 連線</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>重新整理</translation>
    </message>
    <message>
        <source>Codex was not found. Install and run Codex on this computer, then refresh.</source>
        <translation>找不到 Codex。請在這台電腦上安裝並執行 Codex，然後重新整理。</translation>
    </message>
    <message>
        <source>Codex hooks could not be read.</source>
        <translation>無法讀取 Codex 鉤子。</translation>
    </message>
    <message>
        <source>Codex also refers to another Gavelink copy. Review the commands before repairing its location.</source>
        <translation>Codex 還參照了另一個 Gavelink 副本。修復其位置前請先檢查這些指令。</translation>
    </message>
    <message>
        <source>Notify when Codex responds.</source>
        <translation>Codex 回覆時通知。</translation>
    </message>
    <message>
        <source>Changes apply to new requests.</source>
        <translation>變更將套用至新的請求。</translation>
    </message>
    <message>
        <source>5–500 seconds. No native Codex prompt appears while waiting; unanswered requests return to Codex.</source>
        <translation>5–500 秒。等待期間不會出現 Codex 本身的提示；未回應的請求將交還給 Codex。</translation>
    </message>
    <message>
        <source>Codex hook setup is incomplete.</source>
        <translation>Codex 鉤子設定未完成。</translation>
    </message>
    <message>
        <source>Remote approval wait</source>
        <translation>遠端核准等待時間</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>秒</translation>
    </message>
    <message>
        <source>Checking Codex hook trust…</source>
        <translation>正在檢查 Codex 鉤子信任狀態…</translation>
    </message>
    <message>
        <source>Codex hooks need trust</source>
        <translation>Codex 鉤子需要信任</translation>
    </message>
    <message>
        <source>Codex hooks need renewed trust</source>
        <translation>Codex 鉤子需要重新信任</translation>
    </message>
    <message>
        <source>Some Codex hooks are disabled</source>
        <translation>部分 Codex 鉤子已停用</translation>
    </message>
    <message>
        <source>Codex hook trust could not be confirmed</source>
        <translation>無法確認 Codex 鉤子的信任狀態</translation>
    </message>
    <message>
        <source>Review and trust Gavelink's hooks in Codex (/hooks) to enable the integration.</source>
        <translation>請在 Codex 中（/hooks）檢查並信任 Gavelink 的鉤子，以啟用整合。</translation>
    </message>
    <message>
        <source>Gavelink's hook definitions have changed. Review and trust them again in Codex (/hooks).</source>
        <translation>Gavelink 的鉤子定義已變更。請在 Codex 中（/hooks）檢查並重新信任。</translation>
    </message>
    <message>
        <source>Enable Gavelink's hooks in Codex (/hooks) to restore the integration.</source>
        <translation>請在 Codex 中（/hooks）啟用 Gavelink 的鉤子，以恢復整合。</translation>
    </message>
    <message>
        <source>Refresh to try again, or check Gavelink's hooks in Codex (/hooks).</source>
        <translation>請重新整理再試一次，或在 Codex 中（/hooks）檢查 Gavelink 的鉤子。</translation>
    </message>
    <message>
        <source>Follow System</source>
        <translation>跟隨系統</translation>
    </message>
    <message>
        <source>General</source>
        <translation>一般</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>語言</translation>
    </message>
    <message>
        <source>App language</source>
        <translation>應用程式語言</translation>
    </message>
    <message>
        <source>Version and updates</source>
        <translation>版本與更新</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>%1 (build %2)</source>
        <translation>%1（建置版本 %2）</translation>
    </message>
    <message>
        <source>Automatic updates are not available yet. Quit before replacing the app.</source>
        <translation>尚未支援自動更新。替換應用程式前請先結束。</translation>
    </message>
    <message>
        <source>Install Gavelink into ~/.local/bin, /usr/local/bin or /usr/bin.</source>
        <translation>請將 Gavelink 安裝到 ~/.local/bin、/usr/local/bin 或 /usr/bin。</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>在檔案管理器中顯示</translation>
    </message>
    <message>
        <source>The folder could not be opened</source>
        <translation>無法打開檔案夾</translation>
    </message>
    <message>
        <source>Nothing on this computer could open it. Copy its location to open it another way.</source>
        <translation>這台電腦上沒有程式能打開它。請複製它的位置，改用其他方式打開。</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>支援</translation>
    </message>
    <message>
        <source>Diagnostics</source>
        <translation>診斷</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>服務</translation>
    </message>
    <message>
        <source>Push service</source>
        <translation>推播服務</translation>
    </message>
    <message>
        <source>Launch override</source>
        <translation>啟動覆寫</translation>
    </message>
    <message>
        <source>Push registrations</source>
        <translation>推播註冊</translation>
    </message>
    <message>
        <source>Codex hook trust</source>
        <translation>Codex 鉤子信任</translation>
    </message>
    <message>
        <source>Running environment</source>
        <translation>執行環境</translation>
    </message>
    <message>
        <source>Local record storage is unavailable. Check local storage access and retry.</source>
        <translation>本機記錄儲存空間無法使用。請檢查本機儲存空間存取權限後再試一次。</translation>
    </message>
    <message>
        <source>Hide details</source>
        <translation>隱藏詳細資訊</translation>
    </message>
    <message>
        <source>View details</source>
        <translation>檢視詳細資訊</translation>
    </message>
    <message>
        <source>Current port: %1. Default Hook port: %2. Confirm the agent uses the same port.</source>
        <translation>目前連接埠：%1。預設鉤子連接埠：%2。請確認代理程式使用相同的連接埠。</translation>
    </message>
    <message>
        <source>Service and push</source>
        <translation>服務與推播</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>執行中</translation>
    </message>
    <message>
        <source>Local record storage</source>
        <translation>本機記錄儲存空間</translation>
    </message>
    <message>
        <source>Available</source>
        <translation>可使用</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>不明</translation>
    </message>
    <message>
        <source>Environment and integrations</source>
        <translation>環境與整合</translation>
    </message>
    <message>
        <source>Build environment</source>
        <translation>建置環境</translation>
    </message>
    <message>
        <source>Production</source>
        <translation>正式</translation>
    </message>
    <message>
        <source>Development</source>
        <translation>開發</translation>
    </message>
    <message>
        <source>Environment switching</source>
        <translation>環境切換</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>已停用</translation>
    </message>
    <message>
        <source>Application information</source>
        <translation>應用程式資訊</translation>
    </message>
    <message>
        <source>Git commit</source>
        <translation>Git 提交</translation>
    </message>
    <message>
        <source>Git commit date</source>
        <translation>Git 提交日期</translation>
    </message>
    <message>
        <source>Computer protocol version</source>
        <translation>電腦協定版本</translation>
    </message>
    <message>
        <source>Last push registration conflict</source>
        <translation>上次推播註冊衝突</translation>
    </message>
    <message>
        <source>iPhone environment</source>
        <translation>iPhone 環境</translation>
    </message>
    <message>
        <source>Computer environment</source>
        <translation>電腦環境</translation>
    </message>
    <message>
        <source>This historical record does not indicate the current notification status.</source>
        <translation>此歷史記錄並不代表目前的通知狀態。</translation>
    </message>
    <message>
        <source>Configured</source>
        <translation>已設定</translation>
    </message>
    <message>
        <source>Configured by launch environment</source>
        <translation>由啟動環境設定</translation>
    </message>
    <message>
        <source>Invalid configuration</source>
        <translation>設定無效</translation>
    </message>
    <message>
        <source>Disabled by launch environment</source>
        <translation>已被啟動環境停用</translation>
    </message>
    <message>
        <source>Not configured</source>
        <translation>未設定</translation>
    </message>
    <message>
        <source>None</source>
        <translation>無</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>已生效</translation>
    </message>
    <message>
        <source>Ignored by production build</source>
        <translation>已被正式版忽略</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>找不到</translation>
    </message>
    <message>
        <source>Setup incomplete</source>
        <translation>設定未完成</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已連接</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>未連接</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>正在檢查…</translation>
    </message>
    <message>
        <source>Trusted</source>
        <translation>已信任</translation>
    </message>
    <message>
        <source>Awaiting trust</source>
        <translation>等待信任</translation>
    </message>
    <message>
        <source>Awaiting renewed trust</source>
        <translation>等待重新信任</translation>
    </message>
    <message>
        <source>Result not confirmed. Check on this computer before trying again.</source>
        <translation>結果未確認。請先在這台電腦上檢查，再重試。</translation>
    </message>
    <message>
        <source>This computer accepted your approval.</source>
        <translation>這台電腦已接受你的批准。</translation>
    </message>
    <message>
        <source>This computer accepted your rejection.</source>
        <translation>這台電腦已接受你的拒絕。</translation>
    </message>
    <message>
        <source>Still pending on this computer. You can choose again.</source>
        <translation>在這台電腦上仍待處理。你可以重新選擇。</translation>
    </message>
    <message>
        <source>Processing. Check the result shortly.</source>
        <translation>正在處理。請稍後檢查結果。</translation>
    </message>
    <message>
        <source>This computer recorded approval for this request.</source>
        <translation>這台電腦已記錄此請求的批准。</translation>
    </message>
    <message>
        <source>This computer recorded rejection for this request.</source>
        <translation>這台電腦已記錄此請求的拒絕。</translation>
    </message>
    <message>
        <source>Remote approval has ended. Check the agent on this computer.</source>
        <translation>遠端批准已結束。請在這台電腦上檢查代理。</translation>
    </message>
    <message>
        <source>Not answered in time. Decide on this computer.</source>
        <translation>未在時限內回應。請在這台電腦上決定。</translation>
    </message>
    <message>
        <source>Gavelink lost this request. Decide on this computer.</source>
        <translation>Gavelink 遺失了此請求。請在這台電腦上決定。</translation>
    </message>
    <message>
        <source>This request is no longer available.</source>
        <translation>此請求已無法使用。</translation>
    </message>
    <message>
        <source>Invalid decision.</source>
        <translation>無效的決定。</translation>
    </message>
    <message>
        <source>Storage on this computer is unavailable. The decision is not confirmed.</source>
        <translation>這台電腦上的儲存空間無法使用。決定未確認。</translation>
    </message>
    <message>
        <source>The setting could not be saved.</source>
        <translation>無法儲存設定。</translation>
    </message>
</context>
</TS>
