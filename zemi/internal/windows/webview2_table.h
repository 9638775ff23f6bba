/*
 * Hands the same interface facts to whatever macro the caller passes in: one list walks the
 * interfaces, and an interface's name put after a fixed prefix picks its method list. IUnknown
 * fills slots 0 to 2, so an interface directly under it starts at 3, and a child goes on after its
 * parent's last row: ICoreWebView2 ends at 60, ICoreWebView2_2 begins at 61. Parameter lists
 * travel in their own parentheses, so their commas do not split the macro's arguments. Parameters
 * may name interfaces that come later in the list, so the names must be declared before method
 * rows are expanded.
 */
#pragma once
// The table behind our declarations of the web view runtime's COM
// interfaces: for each interface its id and parent, then one row per
// method in slot order, up to the last slot the backend calls (every slot
// of an interface that another one extends). Written from the runtime's
// published interface facts; webview2.h makes the C++ interfaces of it and
// the tests check every row against a vtable.
//
// ZEMI_WEBVIEW2_INTERFACES(X) gives X(name, parent, "iid") parents first;
// ZEMI_WEBVIEW2_METHODS_<name>(M) gives M(slot, method, (parameters)).
// Every method returns HRESULT.

// clang-format off
#define ZEMI_WEBVIEW2_INTERFACES(X) \
  X(ICoreWebView2, IUnknown, "76ECEACB-0462-4D94-AC83-423A6793775E") \
  X(ICoreWebView2AcceleratorKeyPressedEventArgs, IUnknown, "9F760F8A-FB79-42BE-9990-7B56900FA9C7") \
  X(ICoreWebView2AcceleratorKeyPressedEventHandler, IUnknown, "B29C7E28-FA79-41A8-8E44-65811C76DCB2") \
  X(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, IUnknown, "B99369F3-9B11-47B5-BC6F-8E7895FCEA17") \
  X(ICoreWebView2BasicAuthenticationRequestedEventArgs, IUnknown, "EF05516F-D897-4F9E-B672-D8E2307A3FB0") \
  X(ICoreWebView2BasicAuthenticationRequestedEventHandler, IUnknown, "58B4D6C2-18D4-497E-B39B-9A96533FA278") \
  X(ICoreWebView2BasicAuthenticationResponse, IUnknown, "07023F7D-2D77-4D67-9040-6E7D428C6A40") \
  X(ICoreWebView2BrowserProcessExitedEventArgs, IUnknown, "1F00663F-AF8C-4782-9CDD-DD01C52E34CB") \
  X(ICoreWebView2BrowserProcessExitedEventHandler, IUnknown, "FA504257-A216-4911-A860-FE8825712861") \
  X(ICoreWebView2BytesReceivedChangedEventHandler, IUnknown, "828E8AB6-D94C-4264-9CEF-5217170D6251") \
  X(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, IUnknown, "5C4889F0-5EF6-4C5A-952C-D8F1B92D0574") \
  X(ICoreWebView2CapturePreviewCompletedHandler, IUnknown, "697E05E9-3D8F-45FA-96F4-8FFE1EDEDAF5") \
  X(ICoreWebView2Certificate, IUnknown, "C5FB2FCE-1CAC-4AEE-9C79-5ED0362EAAE0") \
  X(ICoreWebView2ClearBrowsingDataCompletedHandler, IUnknown, "E9710A06-1D1D-49B2-8234-226F35846AE5") \
  X(ICoreWebView2ClientCertificate, IUnknown, "E7188076-BCC3-11EB-8529-0242AC130003") \
  X(ICoreWebView2ClientCertificateCollection, IUnknown, "EF5674D2-BCC3-11EB-8529-0242AC130003") \
  X(ICoreWebView2ClientCertificateRequestedEventArgs, IUnknown, "BC59DB28-BCC3-11EB-8529-0242AC130003") \
  X(ICoreWebView2ClientCertificateRequestedEventHandler, IUnknown, "D7175BA2-BCC3-11EB-8529-0242AC130003") \
  X(ICoreWebView2CompositionController, IUnknown, "3DF9B733-B9AE-4A15-86B4-EB9EE9826469") \
  X(ICoreWebView2CompositionController2, ICoreWebView2CompositionController, "0B6A3D24-49CB-4806-BA20-B5E0734A7B26") \
  X(ICoreWebView2CompositionController3, ICoreWebView2CompositionController2, "9570570E-4D76-4361-9EE1-F04D0DBDFB1E") \
  X(ICoreWebView2ContainsFullScreenElementChangedEventHandler, IUnknown, "E45D98B1-AFEF-45BE-8BAF-6C7728867F73") \
  X(ICoreWebView2ContentLoadingEventArgs, IUnknown, "0C8A1275-9B6B-4901-87AD-70DF25BAFA6E") \
  X(ICoreWebView2ContentLoadingEventHandler, IUnknown, "364471E7-F2BE-4910-BDBA-D72077D51C4B") \
  X(ICoreWebView2ContextMenuItem, IUnknown, "7AED49E3-A93F-497A-811C-749C6B6B6C65") \
  X(ICoreWebView2ContextMenuItemCollection, IUnknown, "F562A2F5-C415-45CF-B909-D4B7C1E276D3") \
  X(ICoreWebView2ContextMenuRequestedEventArgs, IUnknown, "A1D309EE-C03F-11EB-8529-0242AC130003") \
  X(ICoreWebView2ContextMenuRequestedEventHandler, IUnknown, "04D3FE1D-AB87-42FB-A898-DA241D35B63C") \
  X(ICoreWebView2ContextMenuTarget, IUnknown, "B8611D99-EED6-4F3F-902C-A198502AD472") \
  X(ICoreWebView2Controller, IUnknown, "4D00C0D1-9434-4EB6-8078-8697A560334F") \
  X(ICoreWebView2Controller2, ICoreWebView2Controller, "C979903E-D4CA-4228-92EB-47EE3FA96EAB") \
  X(ICoreWebView2ControllerOptions, IUnknown, "12AAE616-8CCB-44EC-BCB3-EB1831881635") \
  X(ICoreWebView2Cookie, IUnknown, "AD26D6BE-1486-43E6-BF87-A2034006CA21") \
  X(ICoreWebView2CookieList, IUnknown, "F7F6F714-5D2A-43C6-9503-346ECE02D186") \
  X(ICoreWebView2CookieManager, IUnknown, "177CD9E7-B6F5-451A-94A0-5D7A3A4C4141") \
  X(ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler, IUnknown, "02FAB84B-1428-4FB7-AD45-1B2E64736184") \
  X(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, IUnknown, "6C4819F3-C9B7-4260-8127-C9F5BDE7F68C") \
  X(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, IUnknown, "4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D") \
  X(ICoreWebView2CursorChangedEventHandler, IUnknown, "9DA43CCC-26E1-4DAD-B56C-D8961C94C571") \
  X(ICoreWebView2DOMContentLoadedEventArgs, IUnknown, "16B1E21A-C503-44F2-84C9-70ABA5031283") \
  X(ICoreWebView2DOMContentLoadedEventHandler, IUnknown, "4BAC7E9C-199E-49ED-87ED-249303ACF019") \
  X(ICoreWebView2Deferral, IUnknown, "C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0") \
  X(ICoreWebView2DevToolsProtocolEventReceivedEventArgs, IUnknown, "653C2959-BB3A-4377-8632-B58ADA4E66C4") \
  X(ICoreWebView2DevToolsProtocolEventReceivedEventHandler, IUnknown, "E2FDA4BE-5456-406C-A261-3D452138362C") \
  X(ICoreWebView2DevToolsProtocolEventReceiver, IUnknown, "B32CA51A-8371-45E9-9317-AF021D080367") \
  X(ICoreWebView2DocumentTitleChangedEventHandler, IUnknown, "F5F2B923-953E-4042-9F95-F3A118E1AFD4") \
  X(ICoreWebView2DownloadOperation, IUnknown, "3D6B6CF2-AFE1-44C7-A995-C65117714336") \
  X(ICoreWebView2DownloadStartingEventArgs, IUnknown, "E99BBE21-43E9-4544-A732-282764EAFA60") \
  X(ICoreWebView2DownloadStartingEventHandler, IUnknown, "EFEDC989-C396-41CA-83F7-07F845A55724") \
  X(ICoreWebView2Environment, IUnknown, "B96D755E-0319-4E92-A296-23436F46A1FC") \
  X(ICoreWebView2Environment2, ICoreWebView2Environment, "41F3632B-5EF4-404F-AD82-2D606C5A9A21") \
  X(ICoreWebView2Environment3, ICoreWebView2Environment2, "80A22AE3-BE7C-4CE2-AFE1-5A50056CDEEB") \
  X(ICoreWebView2Environment4, ICoreWebView2Environment3, "20944379-6DCF-41D6-A0A0-ABC0FC50DE0D") \
  X(ICoreWebView2Environment5, ICoreWebView2Environment4, "319E423D-E0D7-4B8D-9254-AE9475DE9B17") \
  X(ICoreWebView2Environment6, ICoreWebView2Environment5, "E59EE362-ACBD-4857-9A8E-D3644D9459A9") \
  X(ICoreWebView2Environment7, ICoreWebView2Environment6, "43C22296-3BBD-43A4-9C00-5C0DF6DD29A2") \
  X(ICoreWebView2Environment8, ICoreWebView2Environment7, "D6EB91DD-C3D2-45E5-BD29-6DC2BC4DE9CF") \
  X(ICoreWebView2Environment9, ICoreWebView2Environment8, "F06F41BF-4B5A-49D8-B9F6-FA16CD29F274") \
  X(ICoreWebView2Environment10, ICoreWebView2Environment9, "EE0EB9DF-6F12-46CE-B53F-3F47B9C928E0") \
  X(ICoreWebView2EnvironmentOptions, IUnknown, "2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5") \
  X(ICoreWebView2EstimatedEndTimeChangedEventHandler, IUnknown, "28F0D425-93FE-4E63-9F8D-2AEEC6D3BA1E") \
  X(ICoreWebView2ExecuteScriptCompletedHandler, IUnknown, "49511172-CC67-4BCA-9923-137112F4C4CC") \
  X(ICoreWebView2File, IUnknown, "F2C19559-6BC1-4583-A757-90021BE9AFEC") \
  X(ICoreWebView2FocusChangedEventHandler, IUnknown, "05EA24BD-6452-4926-9014-4B82B498135D") \
  X(ICoreWebView2FrameCreatedEventArgs, IUnknown, "4D6E7B5E-9BAA-11EB-A8B3-0242AC130003") \
  X(ICoreWebView2FrameCreatedEventHandler, IUnknown, "38059770-9BAA-11EB-A8B3-0242AC130003") \
  X(ICoreWebView2GetCookiesCompletedHandler, IUnknown, "5A4F5069-5C15-47C3-8646-F4DE1C116670") \
  X(ICoreWebView2HistoryChangedEventHandler, IUnknown, "C79A420C-EFD9-4058-9295-3E8B4BCAB645") \
  X(ICoreWebView2HttpHeadersCollectionIterator, IUnknown, "0702FC30-F43B-47BB-AB52-A42CB552AD9F") \
  X(ICoreWebView2HttpRequestHeaders, IUnknown, "E86CAC0E-5523-465C-B536-8FB9FC8C8C60") \
  X(ICoreWebView2HttpResponseHeaders, IUnknown, "03C5FF5A-9B45-4A88-881C-89A9F328619C") \
  X(ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler, IUnknown, "3117DA26-AE13-438D-BD46-EDBEB2C4CE81") \
  X(ICoreWebView2IsDocumentPlayingAudioChangedEventHandler, IUnknown, "5DEF109A-2F4B-49FA-B7F6-11C39E513328") \
  X(ICoreWebView2IsMutedChangedEventHandler, IUnknown, "57D90347-CD0E-4952-A4A2-7483A2756F08") \
  X(ICoreWebView2MoveFocusRequestedEventArgs, IUnknown, "2D6AA13B-3839-4A15-92FC-D88B3C0D9C9D") \
  X(ICoreWebView2MoveFocusRequestedEventHandler, IUnknown, "69035451-6DC7-4CB8-9BCE-B2BD70AD289F") \
  X(ICoreWebView2NavigationCompletedEventArgs, IUnknown, "30D68B7D-20D9-4752-A9CA-EC8448FBB5C1") \
  X(ICoreWebView2NavigationCompletedEventHandler, IUnknown, "D33A35BF-1C49-4F98-93AB-006E0533FE1C") \
  X(ICoreWebView2NavigationStartingEventArgs, IUnknown, "5B495469-E119-438A-9B18-7604F25F2E49") \
  X(ICoreWebView2NavigationStartingEventArgs2, ICoreWebView2NavigationStartingEventArgs, "9086BE93-91AA-472D-A7E0-579F2BA006AD") \
  X(ICoreWebView2NavigationStartingEventArgs3, ICoreWebView2NavigationStartingEventArgs2, "DDFFE494-4942-4BD2-AB73-35B8FF40E19F") \
  X(ICoreWebView2NavigationStartingEventHandler, IUnknown, "9ADBE429-F36D-432B-9DDC-F8881FBD76E3") \
  X(ICoreWebView2NewBrowserVersionAvailableEventHandler, IUnknown, "F9A2976E-D34E-44FC-ADEE-81B6B57CA914") \
  X(ICoreWebView2NewWindowRequestedEventArgs, IUnknown, "34ACB11C-FC37-4418-9132-F9C21D1EAFB9") \
  X(ICoreWebView2NewWindowRequestedEventHandler, IUnknown, "D4C185FE-C81C-4989-97AF-2D3FA7AB5651") \
  X(ICoreWebView2ObjectCollectionView, IUnknown, "0F36FD87-4F69-4415-98DA-888F89FB9A33") \
  X(ICoreWebView2PermissionRequestedEventArgs, IUnknown, "973AE2EF-FF18-4894-8FB2-3C758F046810") \
  X(ICoreWebView2PermissionRequestedEventHandler, IUnknown, "15E1C6A3-C72A-4DF3-91D7-D097FBEC6BFD") \
  X(ICoreWebView2PointerInfo, IUnknown, "E6995887-D10D-4F5D-9359-4CE46E4F96B9") \
  X(ICoreWebView2PrintSettings, IUnknown, "377F3721-C74E-48CA-8DB1-DF68E51D60E2") \
  X(ICoreWebView2PrintToPdfCompletedHandler, IUnknown, "CCF1EF04-FD8E-4D5F-B2DE-0983E41B8C36") \
  X(ICoreWebView2ProcessFailedEventArgs, IUnknown, "8155A9A4-1474-4A86-8CAE-151B0FA6B8CA") \
  X(ICoreWebView2ProcessFailedEventHandler, IUnknown, "79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1") \
  X(ICoreWebView2ProcessInfo, IUnknown, "84FA7612-3F3D-4FBF-889D-FAD000492D72") \
  X(ICoreWebView2ProcessInfoCollection, IUnknown, "402B99CD-A0CC-4FA5-B7A5-51D86A1D2339") \
  X(ICoreWebView2ProcessInfosChangedEventHandler, IUnknown, "F4AF0C39-44B9-40E9-8B11-0484CFB9E0A1") \
  X(ICoreWebView2Profile, IUnknown, "79110AD3-CD5D-4373-8BC3-C60658F17A5F") \
  X(ICoreWebView2Profile2, ICoreWebView2Profile, "FA740D4B-5EAE-4344-A8AD-74BE31925397") \
  X(ICoreWebView2ScriptDialogOpeningEventArgs, IUnknown, "7390BB70-ABE0-4843-9529-F143B31B03D6") \
  X(ICoreWebView2ScriptDialogOpeningEventHandler, IUnknown, "EF381BF9-AFA8-4E37-91C4-8AC48524BDFB") \
  X(ICoreWebView2ServerCertificateErrorDetectedEventArgs, IUnknown, "012193ED-7C13-48FF-969D-A84C1F432A14") \
  X(ICoreWebView2ServerCertificateErrorDetectedEventHandler, IUnknown, "969B3A26-D85E-4795-8199-FEF57344DA22") \
  X(ICoreWebView2Settings, IUnknown, "E562E4F0-D7FA-43AC-8D71-C05150499F00") \
  X(ICoreWebView2Settings2, ICoreWebView2Settings, "EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A") \
  X(ICoreWebView2Settings3, ICoreWebView2Settings2, "FDB5AB74-AF33-4854-84F0-0A631DEB5EBA") \
  X(ICoreWebView2Settings4, ICoreWebView2Settings3, "CB56846C-4168-4D53-B04F-03B6D6796FF2") \
  X(ICoreWebView2Settings5, ICoreWebView2Settings4, "183E7052-1D03-43A0-AB99-98E043B66B39") \
  X(ICoreWebView2Settings6, ICoreWebView2Settings5, "11CB3ACD-9BC8-43B8-83BF-F40753714F87") \
  X(ICoreWebView2SourceChangedEventArgs, IUnknown, "31E0E545-1DBA-4266-8914-F63848A1F7D7") \
  X(ICoreWebView2SourceChangedEventHandler, IUnknown, "3C067F9F-5388-4772-8B48-79F7EF1AB37C") \
  X(ICoreWebView2StateChangedEventHandler, IUnknown, "81336594-7EDE-4BA9-BF71-ACF0A95B58DD") \
  X(ICoreWebView2StatusBarTextChangedEventHandler, IUnknown, "A5E3B0D0-10DF-4156-BFAD-3B43867ACAC6") \
  X(ICoreWebView2StringCollection, IUnknown, "F41F3F8A-BCC3-11EB-8529-0242AC130003") \
  X(ICoreWebView2TrySuspendCompletedHandler, IUnknown, "00F206A7-9D17-4605-91F6-4E8E4DE192E3") \
  X(ICoreWebView2WebMessageReceivedEventArgs, IUnknown, "0F99A40C-E962-4207-9E92-E3D542EFF849") \
  X(ICoreWebView2WebMessageReceivedEventArgs2, ICoreWebView2WebMessageReceivedEventArgs, "06FC7AB7-C90C-4297-9389-33CA01CF6D5E") \
  X(ICoreWebView2WebMessageReceivedEventHandler, IUnknown, "57213F19-00E6-49FA-8E07-898EA01ECBD2") \
  X(ICoreWebView2WebResourceRequest, IUnknown, "97055CD4-512C-4264-8B5F-E3F446CEA6A5") \
  X(ICoreWebView2WebResourceRequestedEventArgs, IUnknown, "453E667F-12C7-49D4-BE6D-DDBE7956F57A") \
  X(ICoreWebView2WebResourceRequestedEventHandler, IUnknown, "AB00B74C-15F1-4646-80E8-E76341D25D71") \
  X(ICoreWebView2WebResourceResponse, IUnknown, "AAFCC94F-FA27-48FD-97DF-830EF75AAEC9") \
  X(ICoreWebView2WebResourceResponseReceivedEventArgs, IUnknown, "D1DB483D-6796-4B8B-80FC-13712BB716F4") \
  X(ICoreWebView2WebResourceResponseReceivedEventHandler, IUnknown, "7DE9898A-24F5-40C3-A2DE-D4F458E69828") \
  X(ICoreWebView2WebResourceResponseView, IUnknown, "79701053-7759-4162-8F7D-F1B3F084928D") \
  X(ICoreWebView2WindowCloseRequestedEventHandler, IUnknown, "5C19E9E0-092F-486B-AFFA-CA8231913039") \
  X(ICoreWebView2WindowFeatures, IUnknown, "5EAF559F-B46E-4397-8860-E422F287FF1E") \
  X(ICoreWebView2ZoomFactorChangedEventHandler, IUnknown, "B52D71D6-C4DF-4543-A90C-64A3E60F38CB") \
  X(ICoreWebView2_2, ICoreWebView2, "9E8F0CF8-E670-4B5E-B2BC-73E061E3184C") \
  X(ICoreWebView2_3, ICoreWebView2_2, "A0D6DF20-3B92-416D-AA0C-437A9C727857") \
  X(ICoreWebView2_4, ICoreWebView2_3, "20D02D59-6DF2-42DC-BD06-F98A694B1302") \
  X(ICoreWebView2_5, ICoreWebView2_4, "BEDB11B8-D63C-11EB-B8BC-0242AC130003") \
  X(ICoreWebView2_6, ICoreWebView2_5, "499AADAC-D92C-4589-8A75-111BFC167795") \
  X(ICoreWebView2_7, ICoreWebView2_6, "79C24D83-09A3-45AE-9418-487F32A58740") \
  X(ICoreWebView2_8, ICoreWebView2_7, "E9632730-6E1E-43AB-B7B8-7B2C9E62E094") \
  X(ICoreWebView2_9, ICoreWebView2_8, "4D7B2EAB-9FDC-468D-B998-A9260B5ED651") \
  X(ICoreWebView2_10, ICoreWebView2_9, "B1690564-6F5A-4983-8E48-31D1143FECDB") \
  X(ICoreWebView2_11, ICoreWebView2_10, "0BE78E56-C193-4051-B943-23B460C08BDB") \
  X(ICoreWebView2_12, ICoreWebView2_11, "35D69927-BCFA-4566-9349-6B3E0D154CAC") \
  X(ICoreWebView2_13, ICoreWebView2_12, "F75F09A8-667E-4983-88D6-C8773F315E84") \
  X(ICoreWebView2_14, ICoreWebView2_13, "6DAA4F10-4A90-4753-8898-77C5DF534165") \


// The interface list above ends in a backslash, so the blank line after it belongs to that macro
// and closes it; without it this #define would be swallowed into the list. The 58 rows here (slots
// 3 to 60) must have no gap or swap: COM calls go by position, so a row that is off by one would
// call its neighbour with the wrong arguments. ICoreWebView2_2 to ICoreWebView2_14 all build on
// slot 60. The const on the parameters of slots 57 and 58 does not change the function type.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2(M) \
  M(3, get_Settings, (ICoreWebView2Settings** settings)) \
  M(4, get_Source, (LPWSTR* uri)) \
  M(5, Navigate, (LPCWSTR uri)) \
  M(6, NavigateToString, (LPCWSTR htmlContent)) \
  M(7, add_NavigationStarting, (ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(8, remove_NavigationStarting, (EventRegistrationToken token)) \
  M(9, add_ContentLoading, (ICoreWebView2ContentLoadingEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(10, remove_ContentLoading, (EventRegistrationToken token)) \
  M(11, add_SourceChanged, (ICoreWebView2SourceChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(12, remove_SourceChanged, (EventRegistrationToken token)) \
  M(13, add_HistoryChanged, (ICoreWebView2HistoryChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(14, remove_HistoryChanged, (EventRegistrationToken token)) \
  M(15, add_NavigationCompleted, (ICoreWebView2NavigationCompletedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(16, remove_NavigationCompleted, (EventRegistrationToken token)) \
  M(17, add_FrameNavigationStarting, (ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(18, remove_FrameNavigationStarting, (EventRegistrationToken token)) \
  M(19, add_FrameNavigationCompleted, (ICoreWebView2NavigationCompletedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(20, remove_FrameNavigationCompleted, (EventRegistrationToken token)) \
  M(21, add_ScriptDialogOpening, (ICoreWebView2ScriptDialogOpeningEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(22, remove_ScriptDialogOpening, (EventRegistrationToken token)) \
  M(23, add_PermissionRequested, (ICoreWebView2PermissionRequestedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(24, remove_PermissionRequested, (EventRegistrationToken token)) \
  M(25, add_ProcessFailed, (ICoreWebView2ProcessFailedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(26, remove_ProcessFailed, (EventRegistrationToken token)) \
  M(27, AddScriptToExecuteOnDocumentCreated, (LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)) \
  M(28, RemoveScriptToExecuteOnDocumentCreated, (LPCWSTR id)) \
  M(29, ExecuteScript, (LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler)) \
  M(30, CapturePreview, (COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream, ICoreWebView2CapturePreviewCompletedHandler* handler)) \
  M(31, Reload, ()) \
  M(32, PostWebMessageAsJson, (LPCWSTR webMessageAsJson)) \
  M(33, PostWebMessageAsString, (LPCWSTR webMessageAsString)) \
  M(34, add_WebMessageReceived, (ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token)) \
  M(35, remove_WebMessageReceived, (EventRegistrationToken token)) \
  M(36, CallDevToolsProtocolMethod, (LPCWSTR methodName, LPCWSTR parametersAsJson, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler)) \
  M(37, get_BrowserProcessId, (UINT32* value)) \
  M(38, get_CanGoBack, (BOOL* canGoBack)) \
  M(39, get_CanGoForward, (BOOL* canGoForward)) \
  M(40, GoBack, ()) \
  M(41, GoForward, ()) \
  M(42, GetDevToolsProtocolEventReceiver, (LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver)) \
  M(43, Stop, ()) \
  M(44, add_NewWindowRequested, (ICoreWebView2NewWindowRequestedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(45, remove_NewWindowRequested, (EventRegistrationToken token)) \
  M(46, add_DocumentTitleChanged, (ICoreWebView2DocumentTitleChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(47, remove_DocumentTitleChanged, (EventRegistrationToken token)) \
  M(48, get_DocumentTitle, (LPWSTR* title)) \
  M(49, AddHostObjectToScript, (LPCWSTR name, VARIANT* object)) \
  M(50, RemoveHostObjectFromScript, (LPCWSTR name)) \
  M(51, OpenDevToolsWindow, ()) \
  M(52, add_ContainsFullScreenElementChanged, (ICoreWebView2ContainsFullScreenElementChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(53, remove_ContainsFullScreenElementChanged, (EventRegistrationToken token)) \
  M(54, get_ContainsFullScreenElement, (BOOL* containsFullScreenElement)) \
  M(55, add_WebResourceRequested, (ICoreWebView2WebResourceRequestedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(56, remove_WebResourceRequested, (EventRegistrationToken token)) \
  M(57, AddWebResourceRequestedFilter, (const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext)) \
  M(58, RemoveWebResourceRequestedFilter, (const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext)) \
  M(59, add_WindowCloseRequested, (ICoreWebView2WindowCloseRequestedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(60, remove_WindowCloseRequested, (EventRegistrationToken token))

// get_KeyEventLParam writes a 32-bit INT, while a window procedure's LPARAM has 64 bits in a
// 64-bit process, so pass the address of an INT and widen it afterwards. There is no GetDeferral
// row, so put_Handled has to be called before the handler returns.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2AcceleratorKeyPressedEventArgs(M) \
  M(3, get_KeyEventKind, (COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind)) \
  M(4, get_VirtualKey, (UINT* virtualKey)) \
  M(5, get_KeyEventLParam, (INT* lParam)) \
  M(6, get_PhysicalKeyStatus, (COREWEBVIEW2_PHYSICAL_KEY_STATUS* physicalKeyStatus)) \
  M(7, get_Handled, (BOOL* handled)) \
  M(8, put_Handled, (BOOL handled))

// The sender is the controller, because the event is registered at slot 19 of
// ICoreWebView2Controller and not on the web view. To reach the page, ask it for get_CoreWebView2
// (slot 25).
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2AcceleratorKeyPressedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2Controller* sender, ICoreWebView2AcceleratorKeyPressedEventArgs* args))

// On success the result is the script's id, which RemoveScriptToExecuteOnDocumentCreated (slot 28)
// takes. The string is only lent for the call, so a handler that wants to remove the script later
// has to copy it.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler(M) \
  M(3, Invoke, (HRESULT errorCode, LPCWSTR result))

// There is no put_Response: a handler answers by fetching the response object at slot 5 and
// filling in its user name and password, or gives up with put_Cancel. GetDeferral lets the answer
// come after Invoke has returned, for instance when a login dialog closes.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2BasicAuthenticationRequestedEventArgs(M) \
  M(3, get_Uri, (LPWSTR* value)) \
  M(4, get_Challenge, (LPWSTR* challenge)) \
  M(5, get_Response, (ICoreWebView2BasicAuthenticationResponse** response)) \
  M(6, get_Cancel, (BOOL* cancel)) \
  M(7, put_Cancel, (BOOL cancel)) \
  M(8, GetDeferral, (ICoreWebView2Deferral** deferral))

// The event is registered at slot 97 of ICoreWebView2_10, yet the sender is typed as the first
// ICoreWebView2. A handler that needs a later slot has to go through QueryInterface.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2BasicAuthenticationRequestedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2BasicAuthenticationRequestedEventArgs* args))

// The getters hand out strings that the caller frees with CoTaskMemFree, the rule for LPWSTR*
// results in this API. The setters take LPCWSTR, which stays the caller's own.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2BasicAuthenticationResponse(M) \
  M(3, get_UserName, (LPWSTR* userName)) \
  M(4, put_UserName, (LPCWSTR userName)) \
  M(5, get_Password, (LPWSTR* password)) \
  M(6, put_Password, (LPCWSTR password))

// The process id is a UINT32 as in ICoreWebView2's slot 37, so an id noted while the browser ran
// can be compared with this one without a cast.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2BrowserProcessExitedEventArgs(M) \
  M(3, get_BrowserProcessExitKind, (COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* value)) \
  M(4, get_BrowserProcessId, (UINT32* value))

// The sender is the environment, not a web view, since the browser process ends after the web
// views that used it have closed. A handler should not reach for a controller here.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2BrowserProcessExitedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2Environment* sender, ICoreWebView2BrowserProcessExitedEventArgs* args))

// The event carries no data, hence the plain IUnknown for args. The handler asks the sender for
// the new amount with get_BytesReceived (slot 13).
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2BytesReceivedChangedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2DownloadOperation* sender, IUnknown* args))

// Serves both CallDevToolsProtocolMethod (slot 36) and CallDevToolsProtocolMethodForSession (slot
// 99 of ICoreWebView2_11). Invoke does not name the call it answers, so use one handler object per
// call to tell the replies apart.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler(M) \
  M(3, Invoke, (HRESULT errorCode, LPCWSTR result))

// No image is passed here: it goes into the IStream that was given to CapturePreview. Read that
// stream only after this call has reported success.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2CapturePreviewCompletedHandler(M) \
  M(3, Invoke, (HRESULT errorCode))

// Slots 3 to 9 match those of ICoreWebView2ClientCertificate row for row, but neither interface
// extends the other, so a pointer to one must not be cast to the other. The validity dates are
// doubles that count seconds since the UNIX epoch, not FILETIME values.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Certificate(M) \
  M(3, get_Subject, (LPWSTR* value)) \
  M(4, get_Issuer, (LPWSTR* value)) \
  M(5, get_ValidFrom, (double* value)) \
  M(6, get_ValidTo, (double* value)) \
  M(7, get_DerEncodedSerialNumber, (LPWSTR* value)) \
  M(8, get_DisplayName, (LPWSTR* value)) \
  M(9, ToPemEncoding, (LPWSTR* pemEncodedData))

// Serves all three clearing methods of ICoreWebView2Profile2 (slots 10 to 12). They only start the
// work; the data is to be taken as gone when this reports success.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ClearBrowsingDataCompletedHandler(M) \
  M(3, Invoke, (HRESULT errorCode))

// The parent is IUnknown, so the seven rows shared with ICoreWebView2Certificate have to be
// written out again to bring the first row of its own to slot 10. That row returns a collection
// object to release, while slot 9 returns one string to free.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ClientCertificate(M) \
  M(3, get_Subject, (LPWSTR* value)) \
  M(4, get_Issuer, (LPWSTR* value)) \
  M(5, get_ValidFrom, (double* value)) \
  M(6, get_ValidTo, (double* value)) \
  M(7, get_DerEncodedSerialNumber, (LPWSTR* value)) \
  M(8, get_DisplayName, (LPWSTR* value)) \
  M(9, ToPemEncoding, (LPWSTR* pemEncodedData)) \
  M(10, get_PemEncodedIssuerCertificateChain, (ICoreWebView2StringCollection** value)) \
  M(11, get_Kind, (COREWEBVIEW2_CLIENT_CERTIFICATE_KIND* value))

// The index starts at 0 and the count is unsigned, so loop while index < count: with no items,
// count - 1 would wrap to 4294967295. A certificate fetched at slot 4 comes with a reference that
// the caller releases.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ClientCertificateCollection(M) \
  M(3, get_Count, (UINT32* value)) \
  M(4, GetValueAtIndex, (UINT32 index, ICoreWebView2ClientCertificate** value))

// To answer, read the offered certificates at slot 7, pass one to slot 9 and set Handled at slot
// 13. Handled with nothing selected lets the request go on without a certificate, and put_Cancel
// ends it instead.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ClientCertificateRequestedEventArgs(M) \
  M(3, get_Host, (LPWSTR* value)) \
  M(4, get_Port, (int* value)) \
  M(5, get_IsProxy, (BOOL* value)) \
  M(6, get_AllowedCertificateAuthorities, (ICoreWebView2StringCollection** value)) \
  M(7, get_MutuallyTrustedCertificates, (ICoreWebView2ClientCertificateCollection** value)) \
  M(8, get_SelectedCertificate, (ICoreWebView2ClientCertificate** value)) \
  M(9, put_SelectedCertificate, (ICoreWebView2ClientCertificate* value)) \
  M(10, get_Cancel, (BOOL* value)) \
  M(11, put_Cancel, (BOOL value)) \
  M(12, get_Handled, (BOOL* value)) \
  M(13, put_Handled, (BOOL value)) \
  M(14, GetDeferral, (ICoreWebView2Deferral** deferral))

// Like other COM arguments, args is only lent for the call. A handler that takes a deferral and
// chooses a certificate later must AddRef args first and release it when done.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ClientCertificateRequestedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2ClientCertificateRequestedEventArgs* args))

// The parent is IUnknown, not ICoreWebView2Controller, so bounds, visibility and focus are reached
// through QueryInterface on the same object. SendMouseInput takes its POINT by value, eight bytes;
// declaring a pointer instead would make the runtime read an address as coordinates.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2CompositionController(M) \
  M(3, get_RootVisualTarget, (IUnknown** target)) \
  M(4, put_RootVisualTarget, (IUnknown* target)) \
  M(5, SendMouseInput, (COREWEBVIEW2_MOUSE_EVENT_KIND eventKind, COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS virtualKeys, UINT32 mouseData, POINT point)) \
  M(6, SendPointerInput, (COREWEBVIEW2_POINTER_EVENT_KIND eventKind, ICoreWebView2PointerInfo* pointerInfo)) \
  M(7, get_Cursor, (HCURSOR* cursor)) \
  M(8, get_SystemCursorId, (UINT32* systemCursorId)) \
  M(9, add_CursorChanged, (ICoreWebView2CursorChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(10, remove_CursorChanged, (EventRegistrationToken token))

// A single row, but ICoreWebView2CompositionController3 inherits it: without it DragEnter would
// land on slot 11 instead of 12, and a drag would call the automation getter.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2CompositionController2(M) \
  M(11, get_AutomationProvider, (IUnknown** value))

// The order is enter, leave, over, drop, while the system's IDropTarget has over before leave, so
// rows must not be copied from there. IDropTarget also passes a POINTL in screen coordinates; a
// drop target that forwards its calls has to turn it into a POINT in the web view's client
// coordinates.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2CompositionController3(M) \
  M(12, DragEnter, (IDataObject* dataObject, DWORD keyState, POINT point, DWORD* effect)) \
  M(13, DragLeave, ()) \
  M(14, DragOver, (DWORD keyState, POINT point, DWORD* effect)) \
  M(15, Drop, (IDataObject* dataObject, DWORD keyState, POINT point, DWORD* effect))

// Only tells that the state changed. The new value is read from the sender with
// get_ContainsFullScreenElement (slot 54).
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ContainsFullScreenElementChangedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, IUnknown* args))

// No rows, because only a pointer to this type is needed, in the handler below. The macro still
// has to exist: code that expands the method list of each listed interface would otherwise meet an
// undefined name instead of nothing.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ContentLoadingEventArgs(M)
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ContentLoadingEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args))

// The setter comes before the getter for IsEnabled (9, 10) and IsChecked (11, 12), the reverse of
// ICoreWebView2Settings. If a pair were swapped, a get call would reach the setter, which would
// take the variable's address as a true value and leave the variable unset.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ContextMenuItem(M) \
  M(3, get_Name, (LPWSTR* value)) \
  M(4, get_Label, (LPWSTR* value)) \
  M(5, get_CommandId, (INT32* value)) \
  M(6, get_ShortcutKeyDescription, (LPWSTR* value)) \
  M(7, get_Icon, (IStream** value)) \
  M(8, get_Kind, (COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value)) \
  M(9, put_IsEnabled, (BOOL value)) \
  M(10, get_IsEnabled, (BOOL* value)) \
  M(11, put_IsChecked, (BOOL value)) \
  M(12, get_IsChecked, (BOOL* value)) \
  M(13, get_Children, (ICoreWebView2ContextMenuItemCollection** value))

// A submenu has this same type, from get_Children at slot 13 of an item, so a walk over the whole
// menu is recursive.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ContextMenuItemCollection(M) \
  M(3, get_Count, (UINT32* value)) \
  M(4, GetValueAtIndex, (UINT32 index, ICoreWebView2ContextMenuItem** value))

// To pick an item on the user's behalf, read its get_CommandId (slot 5 of the item) and pass that
// number to slot 6. A host that draws its own menu sets Handled, takes a deferral and completes it
// once the menu has closed. The setters precede their getters here too, at 6 and 7 and at 8 and 9.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ContextMenuRequestedEventArgs(M) \
  M(3, get_MenuItems, (ICoreWebView2ContextMenuItemCollection** value)) \
  M(4, get_ContextMenuTarget, (ICoreWebView2ContextMenuTarget** value)) \
  M(5, get_Location, (POINT* value)) \
  M(6, put_SelectedCommandId, (INT32 value)) \
  M(7, get_SelectedCommandId, (INT32* value)) \
  M(8, put_Handled, (BOOL value)) \
  M(9, get_Handled, (BOOL* value)) \
  M(10, GetDeferral, (ICoreWebView2Deferral** deferral))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ContextMenuRequestedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2ContextMenuRequestedEventArgs* args))

// Four of the values have a flag in the slot just before them: ask 8 before 9, 10 before 11, 12
// before 13 and 14 before 15. PageUri and FrameUri have no such flag.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ContextMenuTarget(M) \
  M(3, get_Kind, (COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* value)) \
  M(4, get_IsEditable, (BOOL* value)) \
  M(5, get_IsRequestedForMainFrame, (BOOL* value)) \
  M(6, get_PageUri, (LPWSTR* value)) \
  M(7, get_FrameUri, (LPWSTR* value)) \
  M(8, get_HasLinkUri, (BOOL* value)) \
  M(9, get_LinkUri, (LPWSTR* value)) \
  M(10, get_HasLinkText, (BOOL* value)) \
  M(11, get_LinkText, (LPWSTR* value)) \
  M(12, get_HasSourceUri, (BOOL* value)) \
  M(13, get_SourceUri, (LPWSTR* value)) \
  M(14, get_HasSelection, (BOOL* value)) \
  M(15, get_SelectionText, (LPWSTR* value))

// SetBoundsAndZoomFactor changes both values in one step, so the page is not laid out in between
// with new bounds and the old zoom. Slot 25 follows Close only in the numbering: get the web view
// before closing, since a closed controller has no working one to give. RECT is passed by value in
// slots 6 and 11 and by pointer in slot 5.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Controller(M) \
  M(3, get_IsVisible, (BOOL* isVisible)) \
  M(4, put_IsVisible, (BOOL isVisible)) \
  M(5, get_Bounds, (RECT* bounds)) \
  M(6, put_Bounds, (RECT bounds)) \
  M(7, get_ZoomFactor, (double* zoomFactor)) \
  M(8, put_ZoomFactor, (double zoomFactor)) \
  M(9, add_ZoomFactorChanged, (ICoreWebView2ZoomFactorChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(10, remove_ZoomFactorChanged, (EventRegistrationToken token)) \
  M(11, SetBoundsAndZoomFactor, (RECT bounds, double zoomFactor)) \
  M(12, MoveFocus, (COREWEBVIEW2_MOVE_FOCUS_REASON reason)) \
  M(13, add_MoveFocusRequested, (ICoreWebView2MoveFocusRequestedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(14, remove_MoveFocusRequested, (EventRegistrationToken token)) \
  M(15, add_GotFocus, (ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(16, remove_GotFocus, (EventRegistrationToken token)) \
  M(17, add_LostFocus, (ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(18, remove_LostFocus, (EventRegistrationToken token)) \
  M(19, add_AcceleratorKeyPressed, (ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(20, remove_AcceleratorKeyPressed, (EventRegistrationToken token)) \
  M(21, get_ParentWindow, (HWND* parentWindow)) \
  M(22, put_ParentWindow, (HWND parentWindow)) \
  M(23, NotifyParentWindowPositionChanged, ()) \
  M(24, Close, ()) \
  M(25, get_CoreWebView2, (ICoreWebView2** coreWebView2))

// COREWEBVIEW2_COLOR is a struct of four bytes, alpha first, that the setter takes by value. A
// COLORREF does not fit in its place: its bytes are in another order and it holds no alpha.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Controller2(M) \
  M(26, get_DefaultBackgroundColor, (COREWEBVIEW2_COLOR* value)) \
  M(27, put_DefaultBackgroundColor, (COREWEBVIEW2_COLOR value))

// The order of use matters: get the object from slot 20 of ICoreWebView2Environment10, set it
// through slots 4 and 6, then pass it to slot 21 or 22. A change made after that comes too late
// for the controller already requested.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ControllerOptions(M) \
  M(3, get_ProfileName, (LPWSTR* value)) \
  M(4, put_ProfileName, (LPCWSTR value)) \
  M(5, get_IsInPrivateModeEnabled, (BOOL* value)) \
  M(6, put_IsInPrivateModeEnabled, (BOOL value))

// Name, Domain and Path have getters only: CreateCookie fixes them, and another name means another
// cookie. IsSession has no setter either, as it follows from Expires, which counts seconds since
// the UNIX epoch and is -1 for a session cookie. Setters change just this object until it is
// passed to AddOrUpdateCookie.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Cookie(M) \
  M(3, get_Name, (LPWSTR* name)) \
  M(4, get_Value, (LPWSTR* value)) \
  M(5, put_Value, (LPCWSTR value)) \
  M(6, get_Domain, (LPWSTR* domain)) \
  M(7, get_Path, (LPWSTR* path)) \
  M(8, get_Expires, (double* expires)) \
  M(9, put_Expires, (double expires)) \
  M(10, get_IsHttpOnly, (BOOL* isHttpOnly)) \
  M(11, put_IsHttpOnly, (BOOL isHttpOnly)) \
  M(12, get_SameSite, (COREWEBVIEW2_COOKIE_SAME_SITE_KIND* sameSite)) \
  M(13, put_SameSite, (COREWEBVIEW2_COOKIE_SAME_SITE_KIND sameSite)) \
  M(14, get_IsSecure, (BOOL* isSecure)) \
  M(15, put_IsSecure, (BOOL isSecure)) \
  M(16, get_IsSession, (BOOL* isSession))

// Has the shape of the other collections in this table, a UINT32 count at slot 3 and an item by
// index at slot 4, so the same loop fits them, apart from how an item is given back.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2CookieList(M) \
  M(3, get_Count, (UINT32* value)) \
  M(4, GetValueAtIndex, (UINT32 index, ICoreWebView2Cookie** value))

// CreateCookie and CopyCookie only make objects; the browser's store changes at AddOrUpdateCookie.
// GetCookies replies later through its handler. Slots 8 and 9 take two and three strings of one
// type, so arguments in the wrong order still compile and simply match other cookies or none.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2CookieManager(M) \
  M(3, CreateCookie, (LPCWSTR name, LPCWSTR value, LPCWSTR domain, LPCWSTR path, ICoreWebView2Cookie** cookie)) \
  M(4, CopyCookie, (ICoreWebView2Cookie* cookieParam, ICoreWebView2Cookie** cookie)) \
  M(5, GetCookies, (LPCWSTR uri, ICoreWebView2GetCookiesCompletedHandler* handler)) \
  M(6, AddOrUpdateCookie, (ICoreWebView2Cookie* cookie)) \
  M(7, DeleteCookie, (ICoreWebView2Cookie* cookie)) \
  M(8, DeleteCookies, (LPCWSTR name, LPCWSTR uri)) \
  M(9, DeleteCookiesWithDomainAndPath, (LPCWSTR name, LPCWSTR domain, LPCWSTR path)) \
  M(10, DeleteAllCookies, ())

// Looks like the plain controller's handler, but the result has other rows: slot 4 is
// put_RootVisualTarget here and put_IsVisible there. The two handler types therefore cannot stand
// in for each other.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler(M) \
  M(3, Invoke, (HRESULT errorCode, ICoreWebView2CompositionController* result))

// Serves CreateCoreWebView2Controller and its counterpart with options (slot 21 of
// ICoreWebView2Environment10). Check errorCode before touching the result, and AddRef the
// controller to keep it: the reference is only lent, and without one of the host's own the web
// view goes away after Invoke.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler(M) \
  M(3, Invoke, (HRESULT errorCode, ICoreWebView2Controller* result))

// No method in this table takes this handler. It goes to the loader's
// CreateCoreWebView2EnvironmentWithOptions, which runs before there is an environment to call. The
// environment has to be given an AddRef here to outlive the call.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler(M) \
  M(3, Invoke, (HRESULT errorCode, ICoreWebView2Environment* result))

// Matters when the host draws the web view as a visual in its own window, because the host then
// sets the cursor itself. It reads the new one from the sender at slot 7 or 8.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2CursorChangedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2CompositionController* sender, IUnknown* args))

// Empty for the same reason as ICoreWebView2ContentLoadingEventArgs: the handler below needs the
// type's name, not its methods.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2DOMContentLoadedEventArgs(M)
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2DOMContentLoadedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2DOMContentLoadedEventArgs* args))

// A deferral taken with GetDeferral has to be completed on every path, failed ones included. Until
// then the runtime holds the event open, and what the page asked for waits with it.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Deferral(M) \
  M(3, Complete, ())

// Gives the event's data as JSON text but not the event's name. The name is known from the
// receiver, which was requested for one event at slot 42 of ICoreWebView2.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2DevToolsProtocolEventReceivedEventArgs(M) \
  M(3, get_ParameterObjectAsJson, (LPWSTR* value))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2DevToolsProtocolEventReceivedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args))

// No other interface in the list extends this one, so its rows may stop at the add. To drop a
// subscription by its token, the remove method has to be added first, as slot 4.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2DevToolsProtocolEventReceiver(M) \
  M(3, add_DevToolsProtocolEventReceived, (ICoreWebView2DevToolsProtocolEventReceivedEventHandler* eventHandler, EventRegistrationToken* token))

// The title is not passed along; read it from the sender with get_DocumentTitle (slot 48) and free
// the string.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2DocumentTitleChangedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, IUnknown* args))

// Three event pairs fill slots 3 to 8 before the first property. Byte counts are signed 64-bit
// numbers, and the total is -1 when the server gave no size, so check it before working out a
// percentage. The end time is a string, not a number like a cookie's expiry.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2DownloadOperation(M) \
  M(3, add_BytesReceivedChanged, (ICoreWebView2BytesReceivedChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(4, remove_BytesReceivedChanged, (EventRegistrationToken token)) \
  M(5, add_EstimatedEndTimeChanged, (ICoreWebView2EstimatedEndTimeChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(6, remove_EstimatedEndTimeChanged, (EventRegistrationToken token)) \
  M(7, add_StateChanged, (ICoreWebView2StateChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(8, remove_StateChanged, (EventRegistrationToken token)) \
  M(9, get_Uri, (LPWSTR* uri)) \
  M(10, get_ContentDisposition, (LPWSTR* contentDisposition)) \
  M(11, get_MimeType, (LPWSTR* mimeType)) \
  M(12, get_TotalBytesToReceive, (INT64* totalBytesToReceive)) \
  M(13, get_BytesReceived, (INT64* bytesReceived)) \
  M(14, get_EstimatedEndTime, (LPWSTR* estimatedEndTime)) \
  M(15, get_ResultFilePath, (LPWSTR* resultFilePath)) \
  M(16, get_State, (COREWEBVIEW2_DOWNLOAD_STATE* downloadState)) \
  M(17, get_InterruptReason, (COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* interruptReason)) \
  M(18, Cancel, ()) \
  M(19, Pause, ())

// Handled only keeps the default download dialog from showing; the download itself is stopped by
// Cancel. A new path at slot 7 has to be set before the handler returns, or before the deferral
// taken at slot 10 completes.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2DownloadStartingEventArgs(M) \
  M(3, get_DownloadOperation, (ICoreWebView2DownloadOperation** downloadOperation)) \
  M(4, get_Cancel, (BOOL* cancel)) \
  M(5, put_Cancel, (BOOL cancel)) \
  M(6, get_ResultFilePath, (LPWSTR* resultFilePath)) \
  M(7, put_ResultFilePath, (LPCWSTR resultFilePath)) \
  M(8, get_Handled, (BOOL* handled)) \
  M(9, put_Handled, (BOOL handled)) \
  M(10, GetDeferral, (ICoreWebView2Deferral** deferral))

// To follow the download after the event, the handler fetches the operation from args (slot 3) and
// keeps its own reference to it and to the handlers it adds there.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2DownloadStartingEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args))

// Slot 3 only starts the work: the handler runs later from this thread's message loop, so blocking
// the thread until the controller arrives would wait forever. Slot 4 takes all headers as one
// string with a line break between them.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Environment(M) \
  M(3, CreateCoreWebView2Controller, (HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)) \
  M(4, CreateWebResourceResponse, (IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers, ICoreWebView2WebResourceResponse** response)) \
  M(5, get_BrowserVersionString, (LPWSTR* versionInfo)) \
  M(6, add_NewBrowserVersionAvailable, (ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(7, remove_NewBrowserVersionAvailable, (EventRegistrationToken token))

// A published COM interface does not change, so a later method comes in a new interface with its
// own id. An older runtime refuses QueryInterface for that id, and the caller learns this before
// it calls a slot that is not there. The request made here can go to
// NavigateWithWebResourceRequest (slot 63).
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Environment2(M) \
  M(8, CreateWebResourceRequest, (LPCWSTR uri, LPCWSTR Method, IStream* postData, LPCWSTR Headers, ICoreWebView2WebResourceRequest** value))

// The start of visual hosting: slot 9 replies with an ICoreWebView2CompositionController, and the
// object from slot 10 is what SendPointerInput of that controller takes.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Environment3(M) \
  M(9, CreateCoreWebView2CompositionController, (HWND ParentWindow, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler)) \
  M(10, CreateCoreWebView2PointerInfo, (ICoreWebView2PointerInfo** value))

// Gives back a plain IUnknown, which the caller queries for the UI Automation provider interface
// it needs.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Environment4(M) \
  M(11, GetAutomationProviderForWindow, (HWND hwnd, IUnknown** value))

// The browser process keeps files in the user data folder open. Code that wants to delete or move
// the folder should wait for this event and not just for its web views to close.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Environment5(M) \
  M(12, add_BrowserProcessExited, (ICoreWebView2BrowserProcessExitedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(13, remove_BrowserProcessExited, (EventRegistrationToken token))

// The object comes filled with defaults. As ICoreWebView2PrintSettings has no rows here, it can
// only be passed on unchanged to PrintToPdf (slot 80).
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Environment6(M) \
  M(14, CreatePrintSettings, (ICoreWebView2PrintSettings** value))

// Tells which folder is really in use, which is worth asking when the environment was created
// without naming one.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Environment7(M) \
  M(15, get_UserDataFolder, (LPWSTR* value))

// The change event carries no data, so its handler calls GetProcessInfos again to learn the
// present set of processes. The sender has the type of the first environment interface and must be
// queried to reach slot 18.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Environment8(M) \
  M(16, add_ProcessInfosChanged, (ICoreWebView2ProcessInfosChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(17, remove_ProcessInfosChanged, (EventRegistrationToken token)) \
  M(18, GetProcessInfos, (ICoreWebView2ProcessInfoCollection** value))

// Label, icon and kind are given once, at creation: ICoreWebView2ContextMenuItem has getters for
// them but no setters. Whether the item is enabled or checked can still be changed later.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Environment9(M) \
  M(19, CreateContextMenuItem, (LPCWSTR Label, IStream* iconStream, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND Kind, ICoreWebView2ContextMenuItem** value))

// Slots 21 and 22 are the counterparts of slots 3 and 9 with options, and they reply through the
// same handler types, so the code that receives a controller can be shared by both ways.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Environment10(M) \
  M(20, CreateCoreWebView2ControllerOptions, (ICoreWebView2ControllerOptions** value)) \
  M(21, CreateCoreWebView2ControllerWithOptions, (HWND ParentWindow, ICoreWebView2ControllerOptions* options, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)) \
  M(22, CreateCoreWebView2CompositionControllerWithOptions, (HWND ParentWindow, ICoreWebView2ControllerOptions* options, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler))

// The roles are reversed here: the host implements this interface and the runtime calls it while
// it creates the environment. The getters must therefore return strings made with CoTaskMemAlloc,
// because the runtime frees them, and the object needs all eight slots, since the runtime may call
// each of them by position.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2EnvironmentOptions(M) \
  M(3, get_AdditionalBrowserArguments, (LPWSTR* value)) \
  M(4, put_AdditionalBrowserArguments, (LPCWSTR value)) \
  M(5, get_Language, (LPWSTR* value)) \
  M(6, put_Language, (LPCWSTR value)) \
  M(7, get_TargetCompatibleBrowserVersion, (LPWSTR* value)) \
  M(8, put_TargetCompatibleBrowserVersion, (LPCWSTR value)) \
  M(9, get_AllowSingleSignOnUsingOSPrimaryAccount, (BOOL* allow)) \
  M(10, put_AllowSingleSignOnUsingOSPrimaryAccount, (BOOL allow))

// The handler reads the new estimate from the sender at slot 14.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2EstimatedEndTimeChangedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2DownloadOperation* sender, IUnknown* args))

// The result is JSON text, so a script that evaluates to the string ab arrives as four characters,
// quotes included, and one without a value arrives as null. A script that throws also gives null
// with a successful errorCode, so the two cannot be told apart here.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ExecuteScriptCompletedHandler(M) \
  M(3, Invoke, (HRESULT errorCode, LPCWSTR result))

// No row returns this type directly. It is reached by querying an item of
// ICoreWebView2ObjectCollectionView, when a page has posted a file along with its message.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2File(M) \
  M(3, get_Path, (LPWSTR* value))

// One type serves both GotFocus (slot 15) and LostFocus (slot 17), and Invoke does not say which
// one happened. Register a separate handler object for each.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2FocusChangedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2Controller* sender, IUnknown* args))

// Has no rows, so a handler learns that a frame was created but cannot reach the frame through
// this table.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2FrameCreatedEventArgs(M)
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2FrameCreatedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2FrameCreatedEventArgs* args))

// The list is lent for the call, so AddRef it to go through the cookies later. Check errorCode
// first.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2GetCookiesCompletedHandler(M) \
  M(3, Invoke, (HRESULT errorCode, ICoreWebView2CookieList* result))

// A cue to refresh back and forward buttons: the handler asks the sender for get_CanGoBack (slot
// 38) and get_CanGoForward (slot 39).
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2HistoryChangedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, IUnknown* args))

// The iterator starts on the first header, if there is one. Ask slot 4 before the first read, then
// alternate GetCurrentHeader and MoveNext while hasNext is true; calling MoveNext first would skip
// a header. Each read returns two strings, and both must be freed.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2HttpHeadersCollectionIterator(M) \
  M(3, GetCurrentHeader, (LPWSTR* name, LPWSTR* value)) \
  M(4, get_HasCurrentHeader, (BOOL* hasCurrent)) \
  M(5, MoveNext, (BOOL* hasNext))

// The slots differ from those of the response headers although the names match: GetHeader is 3
// here and 5 there, Contains 5 here and 4 there. A pointer cast to the wrong one of the two would
// call another method.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2HttpRequestHeaders(M) \
  M(3, GetHeader, (LPCWSTR name, LPWSTR* value)) \
  M(4, GetHeaders, (LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value)) \
  M(5, Contains, (LPCWSTR name, BOOL* value)) \
  M(6, SetHeader, (LPCWSTR name, LPCWSTR value)) \
  M(7, RemoveHeader, (LPCWSTR name)) \
  M(8, GetIterator, (ICoreWebView2HttpHeadersCollectionIterator** value))

// AppendHeader adds one more header of the same name, as Set-Cookie needs, where SetHeader of the
// request headers replaces the value. Repeated headers are read with GetHeaders, which gives an
// iterator instead of a single string.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2HttpResponseHeaders(M) \
  M(3, AppendHeader, (LPCWSTR name, LPCWSTR value)) \
  M(4, Contains, (LPCWSTR name, BOOL* value)) \
  M(5, GetHeader, (LPCWSTR name, LPWSTR* value)) \
  M(6, GetHeaders, (LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value)) \
  M(7, GetIterator, (ICoreWebView2HttpHeadersCollectionIterator** value))

// The new state is slot 90 of ICoreWebView2_9, which the handler reaches by querying the sender.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, IUnknown* args))

// Playing and muted are separate states, and this event is about the first: the handler reads
// get_IsDocumentPlayingAudio, slot 87 of ICoreWebView2_8.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2IsDocumentPlayingAudioChangedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, IUnknown* args))

// The sender's own type ends at slot 60, while get_IsMuted is slot 83 of ICoreWebView2_8. The
// handler has to query the sender before it can read the new value.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2IsMutedChangedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, IUnknown* args))

// The reason tells in which direction the user tabbed out of the page. A host that moves the focus
// to a control of its own sets Handled, so that the runtime does not move it as well.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2MoveFocusRequestedEventArgs(M) \
  M(3, get_Reason, (COREWEBVIEW2_MOVE_FOCUS_REASON* reason)) \
  M(4, get_Handled, (BOOL* value)) \
  M(5, put_Handled, (BOOL value))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2MoveFocusRequestedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2Controller* sender, ICoreWebView2MoveFocusRequestedEventArgs* args))

// The error status is of use when IsSuccess is false. The navigation id, which would match slot 9
// of the starting event's args, comes after these rows; add it as slot 5 before calling it.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2NavigationCompletedEventArgs(M) \
  M(3, get_IsSuccess, (BOOL* isSuccess)) \
  M(4, get_WebErrorStatus, (COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus))

// Also registered for frames at slot 19 of ICoreWebView2, with nothing in Invoke to tell a frame
// from the main page. Separate handler objects keep the two apart.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2NavigationCompletedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args))

// There is no GetDeferral row, so a navigation can only be cancelled before the handler returns. A
// redirect raises the event again with IsRedirected true and the same navigation id, so count
// navigations by id and not by event.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2NavigationStartingEventArgs(M) \
  M(3, get_Uri, (LPWSTR* uri)) \
  M(4, get_IsUserInitiated, (BOOL* isUserInitiated)) \
  M(5, get_IsRedirected, (BOOL* isRedirected)) \
  M(6, get_RequestHeaders, (ICoreWebView2HttpRequestHeaders** requestHeaders)) \
  M(7, get_Cancel, (BOOL* cancel)) \
  M(8, put_Cancel, (BOOL cancel)) \
  M(9, get_NavigationId, (UINT64* navigationId))

// Reached by querying the args a handler receives. An older runtime may refuse, and the handler
// then has to make do with slots 3 to 9.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2NavigationStartingEventArgs2(M) \
  M(10, get_AdditionalAllowedFrameAncestors, (LPWSTR* value)) \
  M(11, put_AdditionalAllowedFrameAncestors, (LPCWSTR value))

// Follows slot 11 of ICoreWebView2NavigationStartingEventArgs2, so the two rows there are needed
// even by a caller that wants only the kind of navigation.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2NavigationStartingEventArgs3(M) \
  M(12, get_NavigationKind, (COREWEBVIEW2_NAVIGATION_KIND* value))

// Used for the main page (slot 7) and for frames (slot 17) alike. The args have the type of the
// first interface, so slots 10 to 12 have to be asked for with QueryInterface.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2NavigationStartingEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args))

// The sender is an environment that keeps running on the version it started with. The new one is
// picked up only by an environment created after the old one and its web views have been let go.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2NewBrowserVersionAvailableEventHandler(M) \
  M(3, Invoke, (ICoreWebView2Environment* sender, IUnknown* args))

// To show the popup in a web view of the host, pass it to put_NewWindow and then set Handled.
// Creating that web view finishes only after Invoke has returned, so the handler takes a deferral
// at slot 9 first. Handled alone just keeps the runtime from opening a window. The setters come
// before the getters, at 4 and 5 and at 6 and 7.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2NewWindowRequestedEventArgs(M) \
  M(3, get_Uri, (LPWSTR* uri)) \
  M(4, put_NewWindow, (ICoreWebView2* newWindow)) \
  M(5, get_NewWindow, (ICoreWebView2** newWindow)) \
  M(6, put_Handled, (BOOL handled)) \
  M(7, get_Handled, (BOOL* handled)) \
  M(8, get_IsUserInitiated, (BOOL* isUserInitiated)) \
  M(9, GetDeferral, (ICoreWebView2Deferral** deferral)) \
  M(10, get_WindowFeatures, (ICoreWebView2WindowFeatures** value))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2NewWindowRequestedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args))

// The items come out as IUnknown because they can be of different kinds. Query each for the
// interface wanted, such as ICoreWebView2File, and take a refusal as an object of another kind.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ObjectCollectionView(M) \
  M(3, get_Count, (UINT32* value)) \
  M(4, GetValueAtIndex, (UINT32 index, IUnknown** value))

// There is no Handled row: the state is the whole answer. If the handler leaves it at its default,
// the runtime asks the user itself.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2PermissionRequestedEventArgs(M) \
  M(3, get_Uri, (LPWSTR* uri)) \
  M(4, get_PermissionKind, (COREWEBVIEW2_PERMISSION_KIND* permissionKind)) \
  M(5, get_IsUserInitiated, (BOOL* isUserInitiated)) \
  M(6, get_State, (COREWEBVIEW2_PERMISSION_STATE* state)) \
  M(7, put_State, (COREWEBVIEW2_PERMISSION_STATE state)) \
  M(8, GetDeferral, (ICoreWebView2Deferral** deferral))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2PermissionRequestedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args))

// Created at slot 10 of ICoreWebView2Environment3 and taken by SendPointerInput. Rows for its
// setters have to be added before a caller can fill in a touch or pen position.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2PointerInfo(M)
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2PrintSettings(M)
// Two answers have to be checked: errorCode says whether the operation could run, the result
// whether the PDF file was written.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2PrintToPdfCompletedHandler(M) \
  M(3, Invoke, (HRESULT errorCode, BOOL result))

// The kind decides what a host can do. After the browser process has gone, the web view has to be
// created anew, while a lost renderer can be brought back with Reload (slot 31 of ICoreWebView2).
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ProcessFailedEventArgs(M) \
  M(3, get_ProcessFailedKind, (COREWEBVIEW2_PROCESS_FAILED_KIND* value))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ProcessFailedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args))

// The id is a signed INT32 here but a UINT32 in get_BrowserProcessId, so comparing the two takes a
// cast.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ProcessInfo(M) \
  M(3, get_ProcessId, (INT32* value)) \
  M(4, get_Kind, (COREWEBVIEW2_PROCESS_KIND* kind))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ProcessInfoCollection(M) \
  M(3, get_Count, (UINT32* value)) \
  M(4, GetValueAtIndex, (UINT32 index, ICoreWebView2ProcessInfo** value))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ProcessInfosChangedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2Environment* sender, IUnknown* args))

// The name, the private mode and the path have getters only, since the profile is settled when the
// controller is created. The download folder and colour scheme can be changed, and a change
// reaches the other web views on the same profile too.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Profile(M) \
  M(3, get_ProfileName, (LPWSTR* value)) \
  M(4, get_IsInPrivateModeEnabled, (BOOL* value)) \
  M(5, get_ProfilePath, (LPWSTR* value)) \
  M(6, get_DefaultDownloadFolderPath, (LPWSTR* value)) \
  M(7, put_DefaultDownloadFolderPath, (LPCWSTR value)) \
  M(8, get_PreferredColorScheme, (COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value)) \
  M(9, put_PreferredColorScheme, (COREWEBVIEW2_PREFERRED_COLOR_SCHEME value))

// dataKinds is a set of flags that can be combined. The range in slot 11 is given in seconds since
// the UNIX epoch, start first; both ends are doubles, so a swap still compiles.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Profile2(M) \
  M(10, ClearBrowsingData, (COREWEBVIEW2_BROWSING_DATA_KINDS dataKinds, ICoreWebView2ClearBrowsingDataCompletedHandler* handler)) \
  M(11, ClearBrowsingDataInTimeRange, (COREWEBVIEW2_BROWSING_DATA_KINDS dataKinds, double startTime, double endTime, ICoreWebView2ClearBrowsingDataCompletedHandler* handler)) \
  M(12, ClearBrowsingDataAll, (ICoreWebView2ClearBrowsingDataCompletedHandler* handler))

// The event comes only after the default dialogs have been switched off at slot 8 of
// ICoreWebView2Settings. The script stands still until Invoke returns or the deferral completes.
// Leaving without Accept counts as cancelling, and the answer to a prompt goes in through
// put_ResultText.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ScriptDialogOpeningEventArgs(M) \
  M(3, get_Uri, (LPWSTR* uri)) \
  M(4, get_Kind, (COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind)) \
  M(5, get_Message, (LPWSTR* message)) \
  M(6, Accept, ()) \
  M(7, get_DefaultText, (LPWSTR* defaultText)) \
  M(8, get_ResultText, (LPWSTR* resultText)) \
  M(9, put_ResultText, (LPCWSTR resultText)) \
  M(10, GetDeferral, (ICoreWebView2Deferral** deferral))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ScriptDialogOpeningEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2ScriptDialogOpeningEventArgs* args))

// If the action is left at its default, the runtime shows its own certificate error page. The
// certificate is an ICoreWebView2Certificate, not the client type with the same first seven rows,
// and the status uses the same enum as a completed navigation.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ServerCertificateErrorDetectedEventArgs(M) \
  M(3, get_ErrorStatus, (COREWEBVIEW2_WEB_ERROR_STATUS* value)) \
  M(4, get_RequestUri, (LPWSTR* value)) \
  M(5, get_ServerCertificate, (ICoreWebView2Certificate** value)) \
  M(6, get_Action, (COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION* value)) \
  M(7, put_Action, (COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION value)) \
  M(8, GetDeferral, (ICoreWebView2Deferral** deferral))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ServerCertificateErrorDetectedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args))

// Nine properties, each with its getter on an odd slot and its setter on the next: 3 and 4 up to
// 19 and 20. The later settings interfaces keep this rhythm up to slot 32, so a setter on an odd
// slot is a sign of a misplaced row.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Settings(M) \
  M(3, get_IsScriptEnabled, (BOOL* isScriptEnabled)) \
  M(4, put_IsScriptEnabled, (BOOL isScriptEnabled)) \
  M(5, get_IsWebMessageEnabled, (BOOL* isWebMessageEnabled)) \
  M(6, put_IsWebMessageEnabled, (BOOL isWebMessageEnabled)) \
  M(7, get_AreDefaultScriptDialogsEnabled, (BOOL* areDefaultScriptDialogsEnabled)) \
  M(8, put_AreDefaultScriptDialogsEnabled, (BOOL areDefaultScriptDialogsEnabled)) \
  M(9, get_IsStatusBarEnabled, (BOOL* isStatusBarEnabled)) \
  M(10, put_IsStatusBarEnabled, (BOOL isStatusBarEnabled)) \
  M(11, get_AreDevToolsEnabled, (BOOL* areDevToolsEnabled)) \
  M(12, put_AreDevToolsEnabled, (BOOL areDevToolsEnabled)) \
  M(13, get_AreDefaultContextMenusEnabled, (BOOL* enabled)) \
  M(14, put_AreDefaultContextMenusEnabled, (BOOL enabled)) \
  M(15, get_AreHostObjectsAllowed, (BOOL* allowed)) \
  M(16, put_AreHostObjectsAllowed, (BOOL allowed)) \
  M(17, get_IsZoomControlEnabled, (BOOL* enabled)) \
  M(18, put_IsZoomControlEnabled, (BOOL enabled)) \
  M(19, get_IsBuiltInErrorPageEnabled, (BOOL* enabled)) \
  M(20, put_IsBuiltInErrorPageEnabled, (BOOL enabled))

// The user agent is a string, so unlike the BOOL getters of the parent, this one leaves the caller
// something to free.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Settings2(M) \
  M(21, get_UserAgent, (LPWSTR* value)) \
  M(22, put_UserAgent, (LPCWSTR value))

// Switching this off disables the browser's own shortcuts, such as the one for find.
// AcceleratorKeyPressed is still raised, so a host can act on those keys itself.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Settings3(M) \
  M(23, get_AreBrowserAcceleratorKeysEnabled, (BOOL* value)) \
  M(24, put_AreBrowserAcceleratorKeysEnabled, (BOOL value))

// Two properties make four rows, which is why ICoreWebView2Settings5 starts at 29 and not at 27.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Settings4(M) \
  M(25, get_IsPasswordAutosaveEnabled, (BOOL* value)) \
  M(26, put_IsPasswordAutosaveEnabled, (BOOL value)) \
  M(27, get_IsGeneralAutofillEnabled, (BOOL* value)) \
  M(28, put_IsGeneralAutofillEnabled, (BOOL value))

// Pinch zoom magnifies the view and is separate from the page zoom of slot 17, so switching off
// one leaves the other working.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Settings5(M) \
  M(29, get_IsPinchZoomEnabled, (BOOL* value)) \
  M(30, put_IsPinchZoomEnabled, (BOOL value))

// The end of the chain: one pointer of this type reaches slots 3 to 32. If the query for it is
// refused, the earlier interfaces may still be there and have to be tried in turn.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2Settings6(M) \
  M(31, get_IsSwipeNavigationEnabled, (BOOL* value)) \
  M(32, put_IsSwipeNavigationEnabled, (BOOL value))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2SourceChangedEventArgs(M)
// The new address is read from the sender with get_Source (slot 4), since the args type has no
// rows here.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2SourceChangedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs* args))

// The handler reads the new state from the sender at slot 16 and, if the download was interrupted,
// the reason at slot 17.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2StateChangedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2DownloadOperation* sender, IUnknown* args))

// The new text is slot 104 of ICoreWebView2_12, so the handler queries the sender for that
// interface first.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2StatusBarTextChangedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, IUnknown* args))

// The items are strings, so free each with CoTaskMemFree; the items of the other collections are
// objects to release.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2StringCollection(M) \
  M(3, get_Count, (UINT32* value)) \
  M(4, GetValueAtIndex, (UINT32 index, LPWSTR* value))

// A successful errorCode with a false result means that the web view stayed awake. Hide the
// controller with put_IsVisible before calling TrySuspend, which is refused for a visible web
// view.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2TrySuspendCompletedHandler(M) \
  M(3, Invoke, (HRESULT errorCode, BOOL result))

// TryGetWebMessageAsString fails when the page posted something other than a string, while slot 4
// gives JSON for either kind, with quotes around a string. get_Source names the document that
// posted the message, which need not be the host's own page.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2WebMessageReceivedEventArgs(M) \
  M(3, get_Source, (LPWSTR* value)) \
  M(4, get_WebMessageAsJson, (LPWSTR* value)) \
  M(5, TryGetWebMessageAsString, (LPWSTR* value))

// Holds objects that cannot be put into the JSON text, such as files. The handler receives the
// first args type and has to query it for this one.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2WebMessageReceivedEventArgs2(M) \
  M(6, get_AdditionalObjects, (ICoreWebView2ObjectCollectionView** value))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2WebMessageReceivedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args))

// The header collection has no setter: change it through the object from slot 9. The body is an
// IStream with one read position, so whoever reads it should rewind it for the next reader.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2WebResourceRequest(M) \
  M(3, get_Uri, (LPWSTR* uri)) \
  M(4, put_Uri, (LPCWSTR uri)) \
  M(5, get_Method, (LPWSTR* method)) \
  M(6, put_Method, (LPCWSTR method)) \
  M(7, get_Content, (IStream** content)) \
  M(8, put_Content, (IStream* content)) \
  M(9, get_Headers, (ICoreWebView2HttpRequestHeaders** headers))

// The event is raised only for requests that match a filter added at slot 57 of ICoreWebView2, so
// a handler without a filter stays silent. Answer by passing a response made at slot 4 of the
// environment to put_Response; with none set, the request goes on to the network.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2WebResourceRequestedEventArgs(M) \
  M(3, get_Request, (ICoreWebView2WebResourceRequest** request)) \
  M(4, get_Response, (ICoreWebView2WebResourceResponse** response)) \
  M(5, put_Response, (ICoreWebView2WebResourceResponse* response)) \
  M(6, GetDeferral, (ICoreWebView2Deferral** deferral)) \
  M(7, get_ResourceContext, (COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2WebResourceRequestedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args))

// This is the response a host supplies, so its content can be set. The one that arrives from a
// server is an ICoreWebView2WebResourceResponseView, where get_Headers is slot 3 instead of 5.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2WebResourceResponse(M) \
  M(3, get_Content, (IStream** content)) \
  M(4, put_Content, (IStream* content)) \
  M(5, get_Headers, (ICoreWebView2HttpResponseHeaders** headers))

// Reports what has already been received, so there is no put_Response here; changing an answer is
// the part of the WebResourceRequested event.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2WebResourceResponseReceivedEventArgs(M) \
  M(3, get_Request, (ICoreWebView2WebResourceRequest** value)) \
  M(4, get_Response, (ICoreWebView2WebResourceResponseView** value))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2WebResourceResponseReceivedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, ICoreWebView2WebResourceResponseReceivedEventArgs* args))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2WebResourceResponseView(M) \
  M(3, get_Headers, (ICoreWebView2HttpResponseHeaders** headers))

// A script has asked for its window to be closed, but the runtime leaves the closing to the host.
// Without a handler that acts, the window stays open.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2WindowCloseRequestedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2* sender, IUnknown* args))

// Height (7) comes before Width (8), and both are UINT32*, so the compiler would not notice a
// swap. HasPosition says whether slots 5 and 6 count, HasSize whether 7 and 8 do.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2WindowFeatures(M) \
  M(3, get_HasPosition, (BOOL* value)) \
  M(4, get_HasSize, (BOOL* value)) \
  M(5, get_Left, (UINT32* value)) \
  M(6, get_Top, (UINT32* value)) \
  M(7, get_Height, (UINT32* value)) \
  M(8, get_Width, (UINT32* value))

// The handler reads the new factor from the sender at slot 7.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2ZoomFactorChangedEventHandler(M) \
  M(3, Invoke, (ICoreWebView2Controller* sender, IUnknown* args))

// get_Environment returns the first environment interface, so the later creation methods need a
// query on it. The handler of slot 64 belongs to the page's own load, while slot 61 reports each
// response as it comes in.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2_2(M) \
  M(61, add_WebResourceResponseReceived, (ICoreWebView2WebResourceResponseReceivedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(62, remove_WebResourceResponseReceived, (EventRegistrationToken token)) \
  M(63, NavigateWithWebResourceRequest, (ICoreWebView2WebResourceRequest* request)) \
  M(64, add_DOMContentLoaded, (ICoreWebView2DOMContentLoadedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(65, remove_DOMContentLoaded, (EventRegistrationToken token)) \
  M(66, get_CookieManager, (ICoreWebView2CookieManager** cookieManager)) \
  M(67, get_Environment, (ICoreWebView2Environment** environment))

// TrySuspend is a request that may be declined and answers through its handler, while Resume takes
// effect without one. The mapping at slot 71 is undone at slot 72 with the same host name.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2_3(M) \
  M(68, TrySuspend, (ICoreWebView2TrySuspendCompletedHandler* handler)) \
  M(69, Resume, ()) \
  M(70, get_IsSuspended, (BOOL* isSuspended)) \
  M(71, SetVirtualHostNameToFolderMapping, (LPCWSTR hostName, LPCWSTR folderPath, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind)) \
  M(72, ClearVirtualHostNameToFolderMapping, (LPCWSTR hostName))

// Adding a handler at slot 73 or 75 fills in a token, and the matching remove takes that token by
// value. Keep the tokens apart: they share one type, so passing the wrong one compiles.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2_4(M) \
  M(73, add_FrameCreated, (ICoreWebView2FrameCreatedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(74, remove_FrameCreated, (EventRegistrationToken token)) \
  M(75, add_DownloadStarting, (ICoreWebView2DownloadStartingEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(76, remove_DownloadStarting, (EventRegistrationToken token))

// The handler decides through the args, so a host that never registers here leaves the choice of a
// certificate to the runtime's own dialog.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2_5(M) \
  M(77, add_ClientCertificateRequested, (ICoreWebView2ClientCertificateRequestedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(78, remove_ClientCertificateRequested, (EventRegistrationToken token))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2_6(M) \
  M(79, OpenTaskManagerWindow, ())

// A null printSettings means the defaults. The call returns before the file exists; the handler
// tells when it can be opened.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2_7(M) \
  M(80, PrintToPdf, (LPCWSTR ResultFilePath, ICoreWebView2PrintSettings* printSettings, ICoreWebView2PrintToPdfCompletedHandler* handler))

// Muting can be set, while IsDocumentPlayingAudio can only be read, and it stays true for a page
// that plays while muted. An indicator for sound therefore has to look at slots 83 and 87
// together.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2_8(M) \
  M(81, add_IsMutedChanged, (ICoreWebView2IsMutedChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(82, remove_IsMutedChanged, (EventRegistrationToken token)) \
  M(83, get_IsMuted, (BOOL* value)) \
  M(84, put_IsMuted, (BOOL value)) \
  M(85, add_IsDocumentPlayingAudioChanged, (ICoreWebView2IsDocumentPlayingAudioChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(86, remove_IsDocumentPlayingAudioChanged, (EventRegistrationToken token)) \
  M(87, get_IsDocumentPlayingAudio, (BOOL* value))

// The margin is a POINT that holds two distances, passed by value to slot 96 and by pointer to
// slot 95. Slots 91 and 92 open and close the dialog, and a handler added at slot 88 hears of the
// change.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2_9(M) \
  M(88, add_IsDefaultDownloadDialogOpenChanged, (ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler* handler, EventRegistrationToken* token)) \
  M(89, remove_IsDefaultDownloadDialogOpenChanged, (EventRegistrationToken token)) \
  M(90, get_IsDefaultDownloadDialogOpen, (BOOL* value)) \
  M(91, OpenDefaultDownloadDialog, ()) \
  M(92, CloseDefaultDownloadDialog, ()) \
  M(93, get_DefaultDownloadDialogCornerAlignment, (COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT* value)) \
  M(94, put_DefaultDownloadDialogCornerAlignment, (COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT value)) \
  M(95, get_DefaultDownloadDialogMargin, (POINT* value)) \
  M(96, put_DefaultDownloadDialogMargin, (POINT value))

#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2_10(M) \
  M(97, add_BasicAuthenticationRequested, (ICoreWebView2BasicAuthenticationRequestedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(98, remove_BasicAuthenticationRequested, (EventRegistrationToken token))

// Slot 99 differs from slot 36 by a session id in front. Its three strings have one type, so
// leaving the session id in the wrong place still compiles and asks for a method that does not
// exist.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2_11(M) \
  M(99, CallDevToolsProtocolMethodForSession, (LPCWSTR sessionId, LPCWSTR methodName, LPCWSTR parametersAsJson, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler)) \
  M(100, add_ContextMenuRequested, (ICoreWebView2ContextMenuRequestedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(101, remove_ContextMenuRequested, (EventRegistrationToken token))

// Lets a host show link addresses in a status bar of its own after switching off the built-in one
// at slot 10 of ICoreWebView2Settings.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2_12(M) \
  M(102, add_StatusBarTextChanged, (ICoreWebView2StatusBarTextChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(103, remove_StatusBarTextChanged, (EventRegistrationToken token)) \
  M(104, get_StatusBarText, (LPWSTR* value))

// Returns the first profile interface, which ends at slot 9. Clearing browsing data needs a query
// for ICoreWebView2Profile2.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2_13(M) \
  M(105, get_Profile, (ICoreWebView2Profile** value))

// The rows may stop at the add because no interface in the list extends this one. One that did
// would first need the rest of the slots listed here, from 107 on, or its own methods would be
// numbered too low.
#define ZEMI_WEBVIEW2_METHODS_ICoreWebView2_14(M) \
  M(106, add_ServerCertificateErrorDetected, (ICoreWebView2ServerCertificateErrorDetectedEventHandler* eventHandler, EventRegistrationToken* token))

// clang-format on
