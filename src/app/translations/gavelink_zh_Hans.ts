<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>Gavelink</name>
    <message>
        <source>Open Gavelink</source>
        <translation>打开 Gavelink</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>设置…</translation>
    </message>
    <message>
        <source>Gavelink Support</source>
        <translation>Gavelink 支持</translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>隐私政策</translation>
    </message>
    <message>
        <source>Terms of Use</source>
        <translation>使用条款</translation>
    </message>
    <message>
        <source>Gavelink Website</source>
        <translation>Gavelink 网站</translation>
    </message>
    <message>
        <source>Quit Gavelink</source>
        <translation>退出 Gavelink</translation>
    </message>
    <message>
        <source>Quit with requests waiting?</source>
        <translation>仍有请求等待处理，确定退出？</translation>
    </message>
    <message>
        <source>Quitting stops the computer service and interrupts pending approvals. Close the window to keep Gavelink running in the background.</source>
        <translation>退出将停止这台电脑上的服务，并中断待处理的审批。关闭窗口即可让 Gavelink 在后台继续运行。</translation>
    </message>
    <message>
        <source>Keep Running</source>
        <translation>继续运行</translation>
    </message>
    <message>
        <source>starting…</source>
        <translation>正在启动…</translation>
    </message>
    <message>
        <source>running</source>
        <translation>运行中</translation>
    </message>
    <message>
        <source>error: %1</source>
        <translation>错误：%1</translation>
    </message>
    <message>
        <source>error: approval storage unavailable</source>
        <translation>错误：审批存储不可用</translation>
    </message>
    <message>
        <source>Local record storage unavailable. Decisions are not confirmed; check local storage and retry.</source>
        <translation>本地记录存储不可用。决定未得到确认；请检查本地存储后重试。</translation>
    </message>
    <message>
        <source>Enter a name with 1–80 characters and no control characters.</source>
        <translation>请输入 1–80 个字符的名称，且不含控制字符。</translation>
    </message>
    <message>
        <source>This iPhone is no longer paired. Close this dialog and check the device list.</source>
        <translation>此 iPhone 已不再配对。请关闭此对话框并查看设备列表。</translation>
    </message>
    <message>
        <source>Could not save the device name. Check storage access and try again.</source>
        <translation>无法保存设备名称。请检查存储访问权限后重试。</translation>
    </message>
    <message>
        <source>Could not finish removing this pairing. Reopen Gavelink and retry.</source>
        <translation>无法完成移除此配对。请重新打开 Gavelink 后重试。</translation>
    </message>
    <message>
        <source>Remote notifications are unavailable</source>
        <translation>远程通知不可用</translation>
    </message>
    <message>
        <source>Computer service is unavailable</source>
        <translation>这台电脑上的服务不可用</translation>
    </message>
    <message>
        <source>Service is not using the default Hook port</source>
        <translation>服务未使用默认钩子端口</translation>
    </message>
    <message>
        <source>Paired · Push registrations: %1</source>
        <translation>已配对 · 推送注册：%1</translation>
    </message>
    <message>
        <source>Not paired</source>
        <translation>未配对</translation>
    </message>
    <message>
        <source>Paired · Notification registration pending</source>
        <translation>已配对 · 通知注册等待中</translation>
    </message>
    <message>
        <source>Paired · Notification registration unknown</source>
        <translation>已配对 · 通知注册状态未知</translation>
    </message>
    <message>
        <source>Local connections may still work.</source>
        <translation>本地连接可能仍然可用。</translation>
    </message>
    <message>
        <source>The computer service is not running.</source>
        <translation>这台电脑上的服务未在运行。</translation>
    </message>
    <message>
        <source>The service port differs from the default Hook port. Confirm the agent uses the same port.</source>
        <translation>服务端口与默认钩子端口不同。请确认智能体使用相同的端口。</translation>
    </message>
    <message>
        <source>Remote notifications are disabled by the launch environment.</source>
        <translation>远程通知已被启动环境停用。</translation>
    </message>
    <message>
        <source>The push service is not configured.</source>
        <translation>推送服务尚未配置。</translation>
    </message>
    <message>
        <source>The push service configuration is invalid.</source>
        <translation>推送服务配置无效。</translation>
    </message>
    <message>
        <source>The push service cannot be reached: libcurl could not be loaded.</source>
        <translation>无法连接推送服务：无法加载 libcurl。</translation>
    </message>
    <message>
        <source>Notification storage could not be read.</source>
        <translation>无法读取通知存储。</translation>
    </message>
    <message>
        <source>Gavelink could not start: %1</source>
        <translation>Gavelink 无法启动：%1</translation>
    </message>
    <message>
        <source>Gavelink cannot use the approval database %1: %2. The file was left unchanged. If you remove it, Gavelink starts with an empty approval history: the approvals and history recorded before are lost.</source>
        <translation>Gavelink 无法使用审批数据库 %1：%2。该文件未被更改。如果删除它，Gavelink 将以空的审批历史启动，之前记录的审批和历史将会丢失。</translation>
    </message>
    <message>
        <source>Gavelink cannot use the approval database %1: the row with key %3 in the table %2 cannot be read (%4). The file was left unchanged. If you remove it, Gavelink starts with an empty approval history: the approvals and history recorded before are lost.</source>
        <translation>Gavelink 无法使用审批数据库 %1：无法读取表 %2 中键为 %3 的行（%4）。该文件未被更改。如果删除它，Gavelink 将以空的审批历史启动，之前记录的审批和历史将会丢失。</translation>
    </message>
    <message>
        <source>Gavelink cannot use the pairing file %1: %2. The file was left unchanged. If you remove it, Gavelink starts without paired phones: every phone has to pair again.</source>
        <translation>Gavelink 无法使用配对文件 %1：%2。该文件未被更改。如果删除它，Gavelink 将在没有已配对手机的情况下启动，每部手机都需要重新配对。</translation>
    </message>
    <message>
        <source>Damaged preferences were set aside</source>
        <translation>已移开损坏的偏好设置</translation>
    </message>
    <message>
        <source>Gavelink could not read its preferences and uses its default settings.</source>
        <translation>Gavelink 无法读取其偏好设置，现正使用默认设置。</translation>
    </message>
    <message>
        <source>The file %1 was moved to %2.</source>
        <translation>文件 %1 已移至 %2。</translation>
    </message>
    <message>
        <source>The file %1 could not be moved aside.</source>
        <translation>无法移开文件 %1。</translation>
    </message>
    <message>
        <source>Project folders it listed: %1. Until they are added again, agents' requests pass Gavelink by.</source>
        <translation>其中列出的项目文件夹：%1。在重新添加之前，代理的请求不会经过 Gavelink。</translation>
    </message>
    <message>
        <source>Settings it held: %1.</source>
        <translation>其中包含的设置：%1。</translation>
    </message>
    <message>
        <source>No setting could be read from it.</source>
        <translation>无法从中读取任何设置。</translation>
    </message>
    <message>
        <source>Open Settings to Copy Diagnostics</source>
        <translation>打开设置以复制诊断信息</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>概览</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>Projects</source>
        <translation>项目</translation>
    </message>
    <message>
        <source>Integrations</source>
        <translation>集成</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Show Sidebar</source>
        <translation>显示边栏</translation>
    </message>
    <message>
        <source>Hide Sidebar</source>
        <translation>隐藏边栏</translation>
    </message>
    <message>
        <source>Sidebar</source>
        <translation>边栏</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Running in background</source>
        <translation>正在后台运行</translation>
    </message>
    <message>
        <source>Service unavailable</source>
        <translation>服务不可用</translation>
    </message>
    <message>
        <source>Closing this window keeps Gavelink running.</source>
        <translation>关闭此窗口后 Gavelink 仍会继续运行。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Full request</source>
        <translation>完整请求</translation>
    </message>
    <message>
        <source>About this request</source>
        <translation>关于此请求</translation>
    </message>
    <message>
        <source>Agent</source>
        <translation>智能体</translation>
    </message>
    <message>
        <source>Working directory</source>
        <translation>工作目录</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>已复制</translation>
    </message>
    <message>
        <source>Copy Diagnostic Information</source>
        <translation>复制诊断信息</translation>
    </message>
    <message>
        <source>Pending approvals unavailable</source>
        <translation>待处理审批不可用</translation>
    </message>
    <message>
        <source>Pending approvals: %1</source>
        <translation>待处理审批：%1</translation>
    </message>
    <message>
        <source>No requests waiting</source>
        <translation>没有等待中的请求</translation>
    </message>
    <message>
        <source>Waiting for your decision: %1</source>
        <translation>等待你决定：%1</translation>
    </message>
    <message>
        <source>Review Request</source>
        <translation>查看请求</translation>
    </message>
    <message>
        <source>View All Requests</source>
        <translation>查看全部请求</translation>
    </message>
    <message>
        <source>Active sessions: %1</source>
        <translation>活跃会话：%1</translation>
    </message>
    <message>
        <source>Unconfirmed sessions: %1</source>
        <translation>未确认会话：%1</translation>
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
        <translation>连接与配置</translation>
    </message>
    <message>
        <source>Computer service</source>
        <translation>电脑服务</translation>
    </message>
    <message>
        <source>iPhone notifications</source>
        <translation>iPhone 通知</translation>
    </message>
    <message>
        <source>Agent integrations</source>
        <translation>智能体集成</translation>
    </message>
    <message>
        <source>Listening to {0, plural, one {# project} other {# projects}}</source>
        <translation>{0, plural, other {正在监听 # 个项目}}</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>不可用</translation>
    </message>
    <message>
        <source>Address unavailable · Port: %1</source>
        <translation>地址不可用 · 端口：%1</translation>
    </message>
    <message>
        <source>Setup complete</source>
        <translation>设置完成</translation>
    </message>
    <message>
        <source>First-time setup</source>
        <translation>首次设置</translation>
    </message>
    <message>
        <source>Install Gavelink</source>
        <translation>安装 Gavelink</translation>
    </message>
    <message>
        <source>Pair an iPhone</source>
        <translation>配对 iPhone</translation>
    </message>
    <message>
        <source>Connect an agent</source>
        <translation>连接智能体</translation>
    </message>
    <message>
        <source>Choose your first project</source>
        <translation>选择你的第一个项目</translation>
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
        <translation>你可以随时离开设置。若要确认送达，请在所选项目中用已连接的智能体运行一个任务，然后查看你的 iPhone 或 Apple Watch。</translation>
    </message>
    <message>
        <source>Collapse</source>
        <translation>收起</translation>
    </message>
    <message>
        <source>Updates frequently</source>
        <translation>频繁更新</translation>
    </message>
    <message>
        <source>Expand</source>
        <translation>展开</translation>
    </message>
    <message>
        <source>Codex setup incomplete</source>
        <translation>Codex 设置未完成</translation>
    </message>
    <message>
        <source>Claude Code setup incomplete</source>
        <translation>Claude Code 设置未完成</translation>
    </message>
    <message>
        <source>Review app location</source>
        <translation>检查应用位置</translation>
    </message>
    <message>
        <source>Settings unreadable</source>
        <translation>无法读取设置</translation>
    </message>
    <message>
        <source>None enabled</source>
        <translation>未启用任何项</translation>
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
        <translation>Codex 钩子已停用</translation>
    </message>
    <message>
        <source>Codex trust unknown</source>
        <translation>Codex 信任状态未知</translation>
    </message>
    <message>
        <source>Work status</source>
        <translation>工作状态</translation>
    </message>
    <message>
        <source>Show all</source>
        <translation>显示全部</translation>
    </message>
    <message>
        <source>Deny</source>
        <translation>拒绝</translation>
    </message>
    <message>
        <source>Allow once</source>
        <translation>允许一次</translation>
    </message>
    <message>
        <source>Check result</source>
        <translation>检查结果</translation>
    </message>
    <message>
        <source>Decision recorded</source>
        <translation>决定已记录</translation>
    </message>
    <message>
        <source>This request has finished.</source>
        <translation>此请求已结束。</translation>
    </message>
    <message>
        <source>Pending approval</source>
        <translation>待审批</translation>
    </message>
    <message>
        <source>View full request</source>
        <translation>查看完整请求</translation>
    </message>
    <message>
        <source>Checking request…</source>
        <translation>正在检查请求…</translation>
    </message>
    <message>
        <source>Submitting decision…</source>
        <translation>正在提交决定…</translation>
    </message>
    <message>
        <source>Result not confirmed. Check before trying again.</source>
        <translation>结果未确认。请先检查再重试。</translation>
    </message>
    <message>
        <source>Request connection lost.</source>
        <translation>请求连接已断开。</translation>
    </message>
    <message>
        <source>Request expired.</source>
        <translation>请求已过期。</translation>
    </message>
    <message>
        <source>Recorded: Approved once</source>
        <translation>已记录：允许一次</translation>
    </message>
    <message>
        <source>Recorded: Denied</source>
        <translation>已记录：已拒绝</translation>
    </message>
    <message>
        <source>Untitled session</source>
        <translation>未命名会话</translation>
    </message>
    <message>
        <source>Subagents: %1</source>
        <translation>子智能体：%1</translation>
    </message>
    <message>
        <source>Last evidence: %1</source>
        <translation>最后活动迹象：%1</translation>
    </message>
    <message>
        <source>Running for %1</source>
        <translation>已运行 %1</translation>
    </message>
    <message>
        <source>Started %1</source>
        <translation>开始于 %1</translation>
    </message>
    <message>
        <source>Last evidence</source>
        <translation>最后活动迹象</translation>
    </message>
    <message>
        <source>No longer active</source>
        <translation>已不再活跃</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>后台</translation>
    </message>
    <message>
        <source>Working</source>
        <translation>工作中</translation>
    </message>
    <message>
        <source>Pending approvals: —</source>
        <translation>待处理审批：—</translation>
    </message>
    <message>
        <source>Active sessions: —</source>
        <translation>活跃会话：—</translation>
    </message>
    <message>
        <source>Previous approval data as of %1</source>
        <translation>截至 %1 的先前审批数据</translation>
    </message>
    <message>
        <source>Pending approvals</source>
        <translation>待处理审批</translation>
    </message>
    <message>
        <source>Loading requests…</source>
        <translation>正在载入请求…</translation>
    </message>
    <message>
        <source>Requests unavailable</source>
        <translation>请求不可用</translation>
    </message>
    <message>
        <source>Hidden: {0, plural, one {# approval} other {# approvals}} · {1, plural, one {# session} other {# sessions}}</source>
        <translation>已隐藏：{0} 个审批 · {1} 个会话</translation>
    </message>
    <message>
        <source>Waiting for the session list…</source>
        <translation>正在等待会话列表…</translation>
    </message>
    <message>
        <source>Session tracking is turned off.</source>
        <translation>会话跟踪已关闭。</translation>
    </message>
    <message>
        <source>Could not run claude agents; Claude Code sessions rely on hooks alone.</source>
        <translation>无法运行 claude agents；Claude Code 会话仅依靠钩子获知。</translation>
    </message>
    <message>
        <source>Status unavailable for Claude Code; sessions are known only through hooks.</source>
        <translation>无法获取 Claude Code 的状态；仅能通过钩子得知会话。</translation>
    </message>
    <message>
        <source>No active sessions seen.</source>
        <translation>未发现活跃会话。</translation>
    </message>
    <message>
        <source>No active sessions</source>
        <translation>没有活跃会话</translation>
    </message>
    <message>
        <source>Add iPhone</source>
        <translation>添加 iPhone</translation>
    </message>
    <message>
        <source>Manual connection</source>
        <translation>手动连接</translation>
    </message>
    <message>
        <source>Computer address</source>
        <translation>电脑地址</translation>
    </message>
    <message>
        <source>Pairing code</source>
        <translation>配对码</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Open Gavelink on your iPhone and scan this code. Keep both devices on the same trusted local network.</source>
        <translation>在 iPhone 上打开 Gavelink 并扫描此码。请让两台设备连接同一个受信任的本地网络。</translation>
    </message>
    <message>
        <source>One use, valid for five minutes. Local network traffic is not encrypted; pair only on a network you trust.</source>
        <translation>仅限使用一次，五分钟内有效。本地网络流量未加密；请仅在你信任的网络上配对。</translation>
    </message>
    <message>
        <source>Pairing QR code</source>
        <translation>配对二维码</translation>
    </message>
    <message>
        <source>Generate a code to show the QR here</source>
        <translation>生成配对码后将在此显示二维码</translation>
    </message>
    <message>
        <source>Select an address</source>
        <translation>选择地址</translation>
    </message>
    <message>
        <source>No usable IPv4 address for QR pairing. You can still use discovery or enter an IPv6 address on the iPhone.</source>
        <translation>没有可用于二维码配对的 IPv4 地址。你仍可使用自动发现，或在 iPhone 上输入 IPv6 地址。</translation>
    </message>
    <message>
        <source>Choose an address explicitly when using a VPN or shared network.</source>
        <translation>使用 VPN 或共享网络时，请明确选择一个地址。</translation>
    </message>
    <message>
        <source>Not generated</source>
        <translation>尚未生成</translation>
    </message>
    <message>
        <source>{0} left · {1, plural, one {# attempt left} other {# attempts left}}</source>
        <translation>剩余 {0} · 还可尝试 {1} 次</translation>
    </message>
    <message>
        <source>Code expired. Generate a new code.</source>
        <translation>配对码已过期。请生成新的配对码。</translation>
    </message>
    <message>
        <source>Code used or unavailable. Generate a new code.</source>
        <translation>配对码已使用或不可用。请生成新的配对码。</translation>
    </message>
    <message>
        <source>Refresh Pairing Code</source>
        <translation>刷新配对码</translation>
    </message>
    <message>
        <source>Generate Pairing Code</source>
        <translation>生成配对码</translation>
    </message>
    <message>
        <source>Waiting for the local service to start.</source>
        <translation>正在等待本地服务启动。</translation>
    </message>
    <message>
        <source>Paired iPhones</source>
        <translation>已配对的 iPhone</translation>
    </message>
    <message>
        <source>No iPhones paired yet.</source>
        <translation>尚未配对任何 iPhone。</translation>
    </message>
    <message>
        <source>An iPhone with an older Gavelink could not pair. Update Gavelink on that iPhone, then pair again.</source>
        <translation>一台装有旧版 Gavelink 的 iPhone 无法配对。请在该 iPhone 上更新 Gavelink，然后重新配对。</translation>
    </message>
    <message>
        <source>Push registrations could not be read. Check diagnostics in Settings.</source>
        <translation>无法读取推送注册。请在“设置”中查看诊断信息。</translation>
    </message>
    <message>
        <source>Allow Gavelink notifications on the iPhones awaiting registration, then open Gavelink and connect to this computer.</source>
        <translation>请在等待注册的 iPhone 上允许 Gavelink 通知，然后打开 Gavelink 并连接到这台电脑。</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>Remove Pairing</source>
        <translation>移除配对</translation>
    </message>
    <message>
        <source>Update Gavelink on this iPhone</source>
        <translation>请在此 iPhone 上更新 Gavelink</translation>
    </message>
    <message>
        <source>Registration unknown</source>
        <translation>注册状态未知</translation>
    </message>
    <message>
        <source>Push registered</source>
        <translation>已注册推送</translation>
    </message>
    <message>
        <source>Awaiting registration</source>
        <translation>等待注册</translation>
    </message>
    <message>
        <source>Remove this iPhone?</source>
        <translation>要移除此 iPhone 吗？</translation>
    </message>
    <message>
        <source>This iPhone will lose access to this computer. Pair it again to reconnect.</source>
        <translation>此 iPhone 将无法再访问这台电脑。重新配对即可再次连接。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Rename iPhone</source>
        <translation>重命名 iPhone</translation>
    </message>
    <message>
        <source>Device name</source>
        <translation>设备名称</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Choose Folder…</source>
        <translation>选择文件夹…</translation>
    </message>
    <message>
        <source>Project folder</source>
        <translation>项目文件夹</translation>
    </message>
    <message>
        <source>Projects outside this list continue without Gavelink alerts or approvals.</source>
        <translation>不在此列表中的项目将照常运行，不会收到 Gavelink 提醒或审批。</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
    <message>
        <source>Subfolders are included. Removing a project stops routing new events; it does not cancel requests already waiting for a decision.</source>
        <translation>包括子文件夹。移除项目后将不再转发新事件，但不会取消已在等待决定的请求。</translation>
    </message>
    <message>
        <source>Choose an existing folder using its full path.</source>
        <translation>请使用完整路径选择一个已存在的文件夹。</translation>
    </message>
    <message>
        <source>Connect Claude Code</source>
        <translation>连接 Claude Code</translation>
    </message>
    <message>
        <source>Notify when Claude finishes a turn.</source>
        <translation>Claude 完成一轮回复时通知。</translation>
    </message>
    <message>
        <source>Waiting alerts</source>
        <translation>等待提醒</translation>
    </message>
    <message>
        <source>Notify when input or confirmation is needed. Respond in Claude.</source>
        <translation>需要输入或确认时通知。请在 Claude 中回应。</translation>
    </message>
    <message>
        <source>Question and plan alerts</source>
        <translation>问题与计划提醒</translation>
    </message>
    <message>
        <source>Show questions and plans. Reply or confirm in Claude.</source>
        <translation>显示问题与计划。请在 Claude 中回复或确认。</translation>
    </message>
    <message>
        <source>Remote permission approvals</source>
        <translation>远程权限审批</translation>
    </message>
    <message>
        <source>Approve or deny permission requests on iPhone or Apple Watch.</source>
        <translation>在 iPhone 或 Apple Watch 上批准或拒绝权限请求。</translation>
    </message>
    <message>
        <source>Active session list</source>
        <translation>活跃会话列表</translation>
    </message>
    <message>
        <source>Show which sessions are still working.</source>
        <translation>显示哪些会话仍在工作。</translation>
    </message>
    <message>
        <source>Refresh Status</source>
        <translation>刷新状态</translation>
    </message>
    <message>
        <source>Show Backups</source>
        <translation>显示备份</translation>
    </message>
    <message>
        <source>Complete Approval Setup</source>
        <translation>完成审批设置</translation>
    </message>
    <message>
        <source>Repair Connection</source>
        <translation>修复连接</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>好</translation>
    </message>
    <message>
        <source>Open the agent configuration backups folder.</source>
        <translation>打开智能体配置备份文件夹。</translation>
    </message>
    <message>
        <source>No configuration backups yet.</source>
        <translation>尚无配置备份。</translation>
    </message>
    <message>
        <source>Install Gavelink and start the installed copy before connecting an agent.</source>
        <translation>连接智能体前，请安装 Gavelink 并启动安装后的副本。</translation>
    </message>
    <message>
        <source>Claude Code settings could not be read.</source>
        <translation>无法读取 Claude Code 设置。</translation>
    </message>
    <message>
        <source>Gavelink will not overwrite settings it cannot safely read.</source>
        <translation>Gavelink 不会覆盖无法安全读取的设置。</translation>
    </message>
    <message>
        <source>Claude Code was not found. Install and run Claude Code on this computer, then refresh.</source>
        <translation>未找到 Claude Code。请在这台电脑上安装并运行 Claude Code，然后刷新。</translation>
    </message>
    <message>
        <source>Approvals work, but automatic cleanup for subagents is not configured.</source>
        <translation>审批可以使用，但子智能体的自动清理尚未配置。</translation>
    </message>
    <message>
        <source>Remote approval setup is incomplete.</source>
        <translation>远程审批设置未完成。</translation>
    </message>
    <message>
        <source>Claude Code also refers to Gavelink at another location. If you moved the app, repair the old entries. If you intentionally use two copies, keep both configurations.</source>
        <translation>Claude Code 还引用了另一位置的 Gavelink。如果你移动过此应用，请修复旧条目；如果你有意使用两个副本，请保留两份配置。</translation>
    </message>
    <message>
        <source>Review and Repair…</source>
        <translation>检查并修复…</translation>
    </message>
    <message>
        <source>Repair Claude Code connection</source>
        <translation>修复 Claude Code 连接</translation>
    </message>
    <message>
        <source>Replace references to other Gavelink copies with this copy. Existing notification and approval choices are preserved.</source>
        <translation>将对其他 Gavelink 副本的引用替换为此副本。现有的通知与审批选项将保留。</translation>
    </message>
    <message>
        <source>Existing commands</source>
        <translation>现有命令</translation>
    </message>
    <message>
        <source>Current app</source>
        <translation>当前应用</translation>
    </message>
    <message>
        <source>Could not save %1 settings</source>
        <translation>无法保存 %1 设置</translation>
    </message>
    <message>
        <source>Finish configuring %1</source>
        <translation>完成 %1 的配置</translation>
    </message>
    <message>
        <source>Connect Codex</source>
        <translation>连接 Codex</translation>
    </message>
    <message>
        <source>Response alerts</source>
        <translation>回复提醒</translation>
    </message>
    <message>
        <source>Complete Codex Setup</source>
        <translation>完成 Codex 设置</translation>
    </message>
    <message>
        <source>Repair Codex Connection</source>
        <translation>修复 Codex 连接</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Codex was not found. Install and run Codex on this computer, then refresh.</source>
        <translation>未找到 Codex。请在这台电脑上安装并运行 Codex，然后刷新。</translation>
    </message>
    <message>
        <source>Codex hooks could not be read.</source>
        <translation>无法读取 Codex 钩子。</translation>
    </message>
    <message>
        <source>Codex also refers to another Gavelink copy. Review the commands before repairing its location.</source>
        <translation>Codex 还引用了另一个 Gavelink 副本。修复其位置前请先检查这些命令。</translation>
    </message>
    <message>
        <source>Notify when Codex responds.</source>
        <translation>Codex 回复时通知。</translation>
    </message>
    <message>
        <source>Changes apply to new requests.</source>
        <translation>更改将应用于新的请求。</translation>
    </message>
    <message>
        <source>5–500 seconds. No native Codex prompt appears while waiting; unanswered requests return to Codex.</source>
        <translation>5–500 秒。等待期间不会出现 Codex 自身的提示；未回应的请求将交还给 Codex。</translation>
    </message>
    <message>
        <source>Codex hook setup is incomplete.</source>
        <translation>Codex 钩子设置未完成。</translation>
    </message>
    <message>
        <source>Remote approval wait</source>
        <translation>远程审批等待时间</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>秒</translation>
    </message>
    <message>
        <source>Checking Codex hook trust…</source>
        <translation>正在检查 Codex 钩子信任状态…</translation>
    </message>
    <message>
        <source>Codex hooks need trust</source>
        <translation>Codex 钩子需要信任</translation>
    </message>
    <message>
        <source>Codex hooks need renewed trust</source>
        <translation>Codex 钩子需要重新信任</translation>
    </message>
    <message>
        <source>Some Codex hooks are disabled</source>
        <translation>部分 Codex 钩子已停用</translation>
    </message>
    <message>
        <source>Codex hook trust could not be confirmed</source>
        <translation>无法确认 Codex 钩子的信任状态</translation>
    </message>
    <message>
        <source>Review and trust Gavelink's hooks in Codex (/hooks) to enable the integration.</source>
        <translation>请在 Codex 中（/hooks）检查并信任 Gavelink 的钩子，以启用集成。</translation>
    </message>
    <message>
        <source>Gavelink's hook definitions have changed. Review and trust them again in Codex (/hooks).</source>
        <translation>Gavelink 的钩子定义已更改。请在 Codex 中（/hooks）检查并重新信任。</translation>
    </message>
    <message>
        <source>Enable Gavelink's hooks in Codex (/hooks) to restore the integration.</source>
        <translation>请在 Codex 中（/hooks）启用 Gavelink 的钩子，以恢复集成。</translation>
    </message>
    <message>
        <source>Refresh to try again, or check Gavelink's hooks in Codex (/hooks).</source>
        <translation>请刷新重试，或在 Codex 中（/hooks）检查 Gavelink 的钩子。</translation>
    </message>
    <message>
        <source>Follow System</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <source>General</source>
        <translation>通用</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>App language</source>
        <translation>应用语言</translation>
    </message>
    <message>
        <source>Version and updates</source>
        <translation>版本与更新</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>%1 (build %2)</source>
        <translation>%1（版本号 %2）</translation>
    </message>
    <message>
        <source>Automatic updates are not available yet. Quit before replacing the app.</source>
        <translation>暂不支持自动更新。替换应用前请先退出。</translation>
    </message>
    <message>
        <source>Install Gavelink into ~/.local/bin, /usr/local/bin or /usr/bin.</source>
        <translation>请将 Gavelink 安装到 ~/.local/bin、/usr/local/bin 或 /usr/bin。</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>在文件管理器中显示</translation>
    </message>
    <message>
        <source>The folder could not be opened</source>
        <translation>无法打开文件夹</translation>
    </message>
    <message>
        <source>Nothing on this computer could open it. Copy its location to open it another way.</source>
        <translation>这台电脑上没有程序能打开它。请复制它的位置，用其他方式打开。</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>支持</translation>
    </message>
    <message>
        <source>Diagnostics</source>
        <translation>诊断</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>服务</translation>
    </message>
    <message>
        <source>Push service</source>
        <translation>推送服务</translation>
    </message>
    <message>
        <source>Launch override</source>
        <translation>启动覆盖</translation>
    </message>
    <message>
        <source>Push registrations</source>
        <translation>推送注册</translation>
    </message>
    <message>
        <source>Codex hook trust</source>
        <translation>Codex 钩子信任</translation>
    </message>
    <message>
        <source>Running environment</source>
        <translation>运行环境</translation>
    </message>
    <message>
        <source>Local record storage is unavailable. Check local storage access and retry.</source>
        <translation>本地记录存储不可用。请检查本地存储访问权限后重试。</translation>
    </message>
    <message>
        <source>Hide details</source>
        <translation>隐藏详细信息</translation>
    </message>
    <message>
        <source>View details</source>
        <translation>查看详细信息</translation>
    </message>
    <message>
        <source>Current port: %1. Default Hook port: %2. Confirm the agent uses the same port.</source>
        <translation>当前端口：%1。默认钩子端口：%2。请确认智能体使用相同的端口。</translation>
    </message>
    <message>
        <source>Service and push</source>
        <translation>服务与推送</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>运行中</translation>
    </message>
    <message>
        <source>Local record storage</source>
        <translation>本地记录存储</translation>
    </message>
    <message>
        <source>Available</source>
        <translation>可用</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Environment and integrations</source>
        <translation>环境与集成</translation>
    </message>
    <message>
        <source>Build environment</source>
        <translation>构建环境</translation>
    </message>
    <message>
        <source>Production</source>
        <translation>生产</translation>
    </message>
    <message>
        <source>Development</source>
        <translation>开发</translation>
    </message>
    <message>
        <source>Environment switching</source>
        <translation>环境切换</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>已停用</translation>
    </message>
    <message>
        <source>Application information</source>
        <translation>应用信息</translation>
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
        <translation>电脑协议版本</translation>
    </message>
    <message>
        <source>Last push registration conflict</source>
        <translation>上次推送注册冲突</translation>
    </message>
    <message>
        <source>iPhone environment</source>
        <translation>iPhone 环境</translation>
    </message>
    <message>
        <source>Computer environment</source>
        <translation>电脑环境</translation>
    </message>
    <message>
        <source>This historical record does not indicate the current notification status.</source>
        <translation>此历史记录并不代表当前的通知状态。</translation>
    </message>
    <message>
        <source>Configured</source>
        <translation>已配置</translation>
    </message>
    <message>
        <source>Configured by launch environment</source>
        <translation>由启动环境配置</translation>
    </message>
    <message>
        <source>Invalid configuration</source>
        <translation>配置无效</translation>
    </message>
    <message>
        <source>Disabled by launch environment</source>
        <translation>已被启动环境停用</translation>
    </message>
    <message>
        <source>Not configured</source>
        <translation>未配置</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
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
        <translation>未找到</translation>
    </message>
    <message>
        <source>Setup incomplete</source>
        <translation>设置未完成</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>正在检查…</translation>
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
        <translation>结果未确认。请先在这台电脑上检查，再重试。</translation>
    </message>
    <message>
        <source>This computer accepted your approval.</source>
        <translation>这台电脑已接受你的批准。</translation>
    </message>
    <message>
        <source>This computer accepted your rejection.</source>
        <translation>这台电脑已接受你的拒绝。</translation>
    </message>
    <message>
        <source>Still pending on this computer. You can choose again.</source>
        <translation>在这台电脑上仍待处理。你可以重新选择。</translation>
    </message>
    <message>
        <source>Processing. Check the result shortly.</source>
        <translation>正在处理。请稍后检查结果。</translation>
    </message>
    <message>
        <source>This computer recorded approval for this request.</source>
        <translation>这台电脑已记录此请求的批准。</translation>
    </message>
    <message>
        <source>This computer recorded rejection for this request.</source>
        <translation>这台电脑已记录此请求的拒绝。</translation>
    </message>
    <message>
        <source>Remote approval has ended. Check the agent on this computer.</source>
        <translation>远程批准已结束。请在这台电脑上检查代理。</translation>
    </message>
    <message>
        <source>Not answered in time. Decide on this computer.</source>
        <translation>未在规定时间内回应。请在这台电脑上决定。</translation>
    </message>
    <message>
        <source>Gavelink lost this request. Decide on this computer.</source>
        <translation>Gavelink 丢失了此请求。请在这台电脑上决定。</translation>
    </message>
    <message>
        <source>This request is no longer available.</source>
        <translation>此请求已不可用。</translation>
    </message>
    <message>
        <source>Invalid decision.</source>
        <translation>无效的决定。</translation>
    </message>
    <message>
        <source>Storage on this computer is unavailable. The decision is not confirmed.</source>
        <translation>这台电脑上的存储不可用。决定未确认。</translation>
    </message>
    <message>
        <source>The setting could not be saved.</source>
        <translation>无法保存设置。</translation>
    </message>
</context>
</TS>
